// The "Customize setting" sheet (CCustomPropMain) with its COM PORT (CCustomPropCom),
// Sound (CCustomPropSound) and Tooltips (CCustomPropTool) pages, rendering the
// CustomizeSheet model.
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <vector>

#include "platform/com_ports.h"

// Only pointers to these types are stored here, so declarations are enough.
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStandardItemModel;
class QTabWidget;
class QGroupBox;

namespace vexlor {
class CustomizeSheet;
}

namespace vexlor::gui {

class CCustomPropCom;
class CCustomPropSound;
class CCustomPropTool;

// The dialog owns the tab widget, the three pages and the buttons. Its Render is the one place
// where model state reaches all the pages.
class CCustomPropMain : public QDialog {
  Q_OBJECT
 public:
  // The sheet is held by reference, so it must outlive the dialog.
  CCustomPropMain(CustomizeSheet& sheet, QWidget* parent);

  // These accessors hand out the child widgets; the dialog keeps ownership of them through Qt
  // parenting.
  QTabWidget* tabs() const { return tabs_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* applyButton() const { return apply_; }
  CCustomPropCom* comPage() const { return com_; }
  CCustomPropSound* soundPage() const { return sound_; }
  CCustomPropTool* toolPage() const { return tool_; }

  // Re-reads the model into the page widgets and the Apply button.
  void Render();

 private:
  // Slot for currentChanged: tells the model which page is shown, then renders.
  void PageShown(int index);

  CustomizeSheet& sheet_;
  QTabWidget* tabs_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* apply_ = nullptr;
  CCustomPropCom* com_ = nullptr;
  CCustomPropSound* sound_ = nullptr;
  CCustomPropTool* tool_ = nullptr;
};
using CustomizeSheetDialog = CCustomPropMain;

// One row per COM number: a radio, an editable device box and an identity line, all rendered from
// the model.
class CCustomPropCom : public QWidget {
  Q_OBJECT
 public:
  CCustomPropCom(CustomizeSheet& sheet, CCustomPropMain* owner);
  ~CCustomPropCom() override;
  void Render();
  // index is zero-based, 0 to 7, for COM1 to COM8; it is not checked.
  QRadioButton* radio(int index) const { return radios_[index]; }
  QComboBox* device(int index) const { return devices_[index]; }
  // What the page says about the device of COM index+1 ("FTDI FT232R USB UART, ...").
  QLabel* identity(int index) const { return identities_[index]; }
  // Offers these ports in every device list; called again when one comes or goes.
  void ShowPorts(const std::vector<SerialPort>& ports);

 private:
  CustomizeSheet& sheet_;
  CCustomPropMain* owner_;
  // The arrays hold 8 entries and are indexed up to CustomizeSheet::kPorts, which must not exceed
  // 8.
  std::array<QRadioButton*, 8> radios_{};
  std::array<QComboBox*, 8> devices_{};
  std::array<QLabel*, 8> identities_{};
  // One model shared by every device box; it is refilled by ShowPorts.
  QStandardItemModel* portModel_ = nullptr;
  // The latest port list, used by Render to describe each row's device.
  std::vector<SerialPort> ports_;
  // Its descriptor drives a QSocketNotifier; the watch lives as long as the page.
  std::unique_ptr<SerialPortWatch> watch_;
};

// The Sound page: an enable box, the event choice, the wave or beep type and the wave file
// controls, with Open, Play and Stop.
class CCustomPropSound : public QWidget {
  Q_OBJECT
 public:
  CCustomPropSound(CustomizeSheet& sheet, CCustomPropMain* owner);
  void Render();

  QCheckBox* enableSound() const { return enable_; }
  QComboBox* eventList() const { return event_; }
  QRadioButton* waveRadio() const { return wave_; }
  QRadioButton* beepRadio() const { return beep_; }
  QComboBox* waveBox() const { return waveBox_; }
  QPushButton* openButton() const { return open_; }
  QPushButton* playButton() const { return play_; }
  QPushButton* stopButton() const { return stop_; }

 protected:
  // Watches waveBox_ for Enter and for focus changes, to check a typed wave name.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CustomizeSheet& sheet_;
  CCustomPropMain* owner_;
  QCheckBox* enable_ = nullptr;
  QLabel* eventLabel_ = nullptr;
  QComboBox* event_ = nullptr;
  QGroupBox* typeGroup_ = nullptr;
  QRadioButton* wave_ = nullptr;
  QRadioButton* beep_ = nullptr;
  QLabel* waveLabel_ = nullptr;
  QComboBox* waveBox_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* play_ = nullptr;
  QPushButton* stop_ = nullptr;
  // True while the model checks a wave name, so that focus events during the check are ignored.
  bool checkingWave_ = false;
};

// A single check box that mirrors the model's tooltip setting.
class CCustomPropTool : public QWidget {
  Q_OBJECT
 public:
  CCustomPropTool(CustomizeSheet& sheet, CCustomPropMain* owner);
  void Render();
  QCheckBox* toolTips() const { return check_; }

 private:
  CustomizeSheet& sheet_;
  CCustomPropMain* owner_;
  QCheckBox* check_ = nullptr;
};

}  // namespace vexlor::gui
