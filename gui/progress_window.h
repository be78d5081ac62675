// The progress window of a running command: icon, text, bar and one button, laid out
// in dialog units like a classic message dialog. It renders a ProgressDialog model and
// hands presses (button, Escape, the close box) back to it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>

#include "feedback/progress_dialog.h"
#include "platform/ui_port.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vexlor::gui {

class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  ProgressWindow(ProgressDialog& model, QWidget* owner);

  void SetIconKind(Icon icon);
  void SetInformation(const std::string& text);
  void SetButton(const std::string& label, bool enabled);
  void SetBarEnabled(bool enabled);
  void SetBar(int low, int high, int position);
  // A note beside the bar (a wait's seconds and limit); the bar makes room for it.
  void SetNote(const std::string& note);
  void SetHeightClass(ProgressHeight height);
  void CentreOverOwner();

  ProgressHeight heightClass() const { return height_; }
  int HeightOf(ProgressHeight height) const;
  Icon iconKind() const { return icon_; }
  QLabel* information() const { return text_; }
  QProgressBar* bar() const { return bar_; }
  QLabel* note() const { return note_; }
  QPushButton* button() const { return button_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  int Dx(int dlu) const;
  int Dy(int dlu) const;
  // Places the controls for the room the text takes beyond the layout's own.
  void Layout();
  // Grows the window (or lets it return to its layout size) so the text fits whole.
  void FitText();

  ProgressDialog& model_;
  QLabel* icon_label_ = nullptr;
  QLabel* text_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* button_ = nullptr;
  ProgressHeight height_ = ProgressHeight::Full;
  Icon icon_ = Icon::None;
  int baseX_ = 6, baseY_ = 13;
  // What the information text needs beyond the layout's own width and height.
  int extraWidth_ = 0, extraHeight_ = 0;
  QString plainText_;  // the information text as the model holds it
};

// The ProgressView handed to the model; owns its window.
class QtProgressView : public ProgressView {
 public:
  explicit QtProgressView(ProgressWindow* window) : window_(window) {}
  ~QtProgressView() override;
  void SetTitle(const std::string& title) override;
  void SetText(const std::string& text) override;
  void SetIcon(Icon icon) override;
  void SetButton(const std::string& label, bool enabled) override;
  void SetBarEnabled(bool enabled) override;
  void SetBar(int low, int high, int position) override;
  void SetHeight(ProgressHeight height) override;
  void Centre() override;
  void Show() override;
  void SetNote(const std::string& note) override;

  ProgressWindow* window() const { return window_; }

 private:
  QPointer<ProgressWindow> window_;
};

}  // namespace vexlor::gui
