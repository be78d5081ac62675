// The line that says which device a COM port is. Drawn as the text around it, never greyed:
// a device that is missing is a warning, with the warning mark before the text, not a
// control that is off. Too long a name (by-id) is shortened in the middle rather than
// widening the window, and shown whole as its tooltip.
#pragma once

#include <QLabel>

namespace vexlor::gui {

class DeviceLabel : public QLabel {
 public:
  explicit DeviceLabel(QWidget* parent);
  QSize sizeHint() const override;  // the whole text, and the mark when shown
  QSize minimumSizeHint() const override;
  QString shownText() const;
  // The device is not there ("not present", alone or after the device's name).
  bool warning() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* event) override;

 private:
  QRect TextRect() const;
};

}  // namespace vexlor::gui
