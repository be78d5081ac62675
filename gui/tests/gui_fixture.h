// Shared pieces of the widget tests: the application object on the offscreen platform,
// a program directory made from the sample data, the real window over a fake serial
// device, and a driver that answers modal windows and the progress window as a person
// at the screen would.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/writer_dialog.h"
#include "gui/main_window.h"
#include "gui/progress_window.h"
#include "gui/qt_ui_port.h"
#include "platform/clock.h"
#include "platform/testing/fake_serial.h"
#include "platform/testing/temp_dir.h"

namespace vexlor::gui::testing {

// The application, created on first use (offscreen unless told otherwise).
QApplication& App();

// Answers windows as they appear, checking every few milliseconds of real time (the
// program's own loops keep dispatching events while it waits).
class ScreenDriver {
 public:
  ScreenDriver();
  ~ScreenDriver();

  // Called with each new modal window, in order; the handler closes it somehow.
  std::deque<std::function<void(QWidget*)>> modals;
  // Used when no handler is queued; without one an unexpected window is closed.
  std::function<void(QWidget*)> fallback;
  // Called at every check while a progress window is shown.
  std::function<void(ProgressWindow*)> onProgress;
  QtUiPort* port = nullptr;

  // What the modal windows showed: window title, then "|", then the main text.
  std::vector<QString> seen;

 private:
  void Tick();
  QTimer timer_;
  QPointer<QWidget> current_;
};

// Clicks a button of a message box by its standard role text ("OK", "&Yes", ...).
void ClickMessageButton(QWidget* box, const QString& text);

// A left click where a user would click: on the indicator of a check box or radio
// button (their click area ends with their text), in the middle of anything else.
void Click(QWidget* button);

// Types a name into a file dialog and presses its accept button, as a user would.
void AcceptFile(QWidget* fileDialog, const QString& name);

// A program directory with the sample chip definitions, kernels and parameter files.
struct ProgramDir {
  vexlor::testing::TempDir dir;
  ProgramDir();
  // DATAFILE.TXT: chip index, crystal index, hex file, parameter file.
  void Recent(int cpu, int rate, const std::string& hex, const std::string& parameterFile);
  std::string path() const { return dir.path(); }
};

// Index of a chip in the sample CHIPDEF.INI.
int ChipIndex(const std::string& name);

// The window as the program builds it, over a serial peer and the test clock.
struct Window {
  explicit Window(ProgramDir& dir, vexlor::testing::SerialPeer& peer);
  ~Window();
  TestClock clock;
  vexlor::testing::FakeSerialDevice device;
  QtUiPort ui;
  std::unique_ptr<WriterDialog> dialog;
  std::unique_ptr<MainWindow> window;
  bool initialised = false;

  QWidget* Widget(Control c) const { return window->ControlWidget(c); }
  bool Enabled(Control c) const;
};

// The texts under root whose label, check box or radio button cuts off their end.
QStringList ClippedTexts(QWidget* root);

// An S-record file with `size` bytes of a pattern at `address`.
std::string WriteHexFile(const std::string& path, uint32_t address, size_t size);

}  // namespace vexlor::gui::testing
