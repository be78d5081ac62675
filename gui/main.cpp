// vexlor: with a hex file, batch mode (no window system needed); without, or with
// --window, the window.
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/batch_main.h"
#include "app/program_start.h"
#include "app/writer_dialog.h"
#include "chips/chip_definition.h"
#include "feedback/messages.h"
#include "gui/artwork.h"
#include "gui/main_window.h"
#include "gui/qt_ui_port.h"
#include "gui/screenshot.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/native_serial.h"
#include "platform/process_start.h"
#include "platform/program_dir.h"
#include "platform/stop_request.h"

namespace {

QtMessageHandler g_qtDefaultHandler = nullptr;

// Without a desktop session Qt ends the process from inside QApplication's constructor with
// advice to reinstall; say instead what is missing and what runs without a display.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg && text.contains(QStringLiteral("platform plugin"))) {
    std::fprintf(stderr,
                 "vexlor: the window needs a desktop session, and none could be reached "
                 "(DISPLAY=%s, WAYLAND_DISPLAY=%s).\n"
                 "vexlor: without a display, run Full Operation in batch mode "
                 "(vexlor HEX [comN] [reset|no_reset]) or single commands with vexlor-cli "
                 "(vexlor-cli run --help).\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "",
                 std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "");
    std::fflush(stderr);
    std::_Exit(2);
  }
  if (g_qtDefaultHandler) g_qtDefaultHandler(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  // Batch mode runs on machines without a display: no QApplication at all.
  vexlor::PrepareConsole();
  const vexlor::ProgramArgs args =
      vexlor::ParseProgramArgs(vexlor::CommandLineArguments(argc, argv));
  if (const std::optional<int> status = vexlor::RunWithoutWindow(args, true)) return *status;

  g_qtDefaultHandler = qInstallMessageHandler(NoDisplayHandler);
  QApplication app(argc, argv);
  qInstallMessageHandler(g_qtDefaultHandler);
  QApplication::setApplicationName(QStringLiteral("vexlor"));
  QApplication::setWindowIcon(vexlor::gui::ProgramIcon());

  vexlor::gui::QtUiPort ui;
  const vexlor::OpenedProgramDir opened =
      vexlor::OpenProgramDirectory(vexlor::ProgramDirInputsNow(args.programDir));
  const vexlor::ProgramDirChoice& choice = opened.choice;
  for (const std::string& line : vexlor::FillNotices(choice.dir, choice.installedData, opened.fill))
    std::fprintf(stderr, "vexlor: %s\n", line.c_str());
  if (!choice.ok()) {
    ui.MessageBox(choice.error == vexlor::ProgramDirError::PathTooLong ? vexlor::kPathTooLong
                                                                        : choice.problem,
                  vexlor::kAppCaption, vexlor::Buttons::Ok, vexlor::Icon::Stop,
                  vexlor::Owner::Desktop);
    return 1;
  }
  vexlor::OfferInstalledFiles(ui, opened.fill.offers);
  vexlor::RealClock clock;
  vexlor::NativeSerialDevice device;
  vexlor::WriterDialog dialog(choice.dir, {}, ui, device, clock);
  vexlor::gui::MainWindow window(dialog, ui);
  if (!dialog.Initialise()) return 1;
  if (args.windowFile) {
    // As if dropped on the window (a file manager's "open with").
    std::error_code ec;
    const std::filesystem::path absolute =
        std::filesystem::absolute(vexlor::FsPath(*args.windowFile), ec);
    const std::string file =
        ec ? *args.windowFile : vexlor::PathText(absolute.lexically_normal());
    dialog.DropFiles({file});
    if (dialog.hexFilePath != file)
      std::fprintf(stderr, "vexlor: %s is not taken as the hex file (no such file, or the "
                   "chip has a fixed one)\n", args.windowFile->c_str());
  }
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
  // SIGTERM (a logout, kill), SIGHUP and Ctrl-C close the window as Cancel and the close
  // box would: a running command stops at its next Cancel point (an erase goes on to its
  // end), the event loop ends when it has, and the port is released on the way out.
  vexlor::InstallStopRequest(vexlor::SecondStop::Counted);
  std::unique_ptr<QSocketNotifier> stopNotifier;
  if (vexlor::StopRequestFd() >= 0) {
    stopNotifier =
        std::make_unique<QSocketNotifier>(vexlor::StopRequestFd(), QSocketNotifier::Read);
    QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [] {
      char drain[64];
      while (::read(vexlor::StopRequestFd(), drain, sizeof drain) > 0) {
      }
      QCoreApplication::exit(0);
    });
  } else {
    // Nothing to wait on here (Windows): the count is looked at instead.
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, [] {
      if (vexlor::StopRequests() > 0) QCoreApplication::exit(0);
    });
    poll->start(200);
  }
  return app.exec();
}
