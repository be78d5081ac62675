// vexlor: with any argument, batch mode (no window system needed); without, the window.
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "app/batch_main.h"
#include "app/writer_dialog.h"
#include "chips/chip_definition.h"
#include "feedback/messages.h"
#include "gui/artwork.h"
#include "gui/main_window.h"
#include "gui/qt_ui_port.h"
#include "gui/screenshot.h"
#include "platform/clock.h"
#include "platform/program_dir.h"
#include "platform/termios_serial.h"

int main(int argc, char** argv) {
  // Batch mode runs on machines without a display: no QApplication at all.
  if (argc >= 2) return vexlor::RunBatchMain(argc, argv);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vexlor"));
  QApplication::setWindowIcon(vexlor::gui::ProgramIcon());

  vexlor::gui::QtUiPort ui;
  const std::optional<std::string> dir = vexlor::ProgramDirectory();
  if (!dir) {
    ui.MessageBox(vexlor::kPathTooLong, vexlor::kAppCaption, vexlor::Buttons::Ok,
                  vexlor::Icon::Stop, vexlor::Owner::Desktop);
    return 1;
  }
  vexlor::RealClock clock;
  vexlor::TermiosSerialDevice device;
  vexlor::WriterDialog dialog(*dir, {}, ui, device, clock);
  vexlor::gui::MainWindow window(dialog, ui);
  if (!dialog.Initialise()) return 1;
  window.Render();
  // Centred on the screen, as the window always opened.
  window.adjustSize();
  if (QScreen* screen = window.screen()) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }
  window.show();
  vexlor::gui::ScheduleScreenshots(window, dialog, ui);
  return app.exec();
}
