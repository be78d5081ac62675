// vexlor-cli run: the flash commands of the window, one after another, with nobody at
// the screen. Each runs through the same handler its button runs, over the real serial
// link, with batch mode's answers to the questions on the way; the handler says whether
// the command ended with its own success report, and the run stops at the first that
// did not.
#include <strings.h>

#include <optional>

#include "app/batch_main.h"
#include "app/batch_result.h"
#include "app/batch_ui.h"
#include "app/writer_dialog.h"
#include "cli/commands.h"
#include "cli/run_events.h"
#include "cli/run_options.h"
#include "feedback/messages.h"
#include "platform/clock.h"
#include "platform/com_ports.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"
#include "platform/stop_request.h"
#include "platform/native_serial.h"
#include "sectors/recent_files.h"

namespace vexlor::cli {

namespace {

constexpr const char* kTool = "vexlor-cli run";

// The chip and crystal named on the command line, as the lists would select them. The
// choice holds for this run only: DATAFILE.TXT keeps the window's own choice.
bool ApplySelection(WriterDialog& d, const RunOptions& o, std::ostream& err) {
  if (o.chip) {
    const int found = FindChip(d.chipList, *o.chip);
    if (found < 0) {
      err << kTool << ": no chip '" << *o.chip << "' in " << d.chipdefPath << "; it lists:";
      for (const std::string& name : d.chipList) err << " '" << name << "'";
      err << "\n";
      // A section of that name whose keys do not do: say which.
      if (const std::string why = WhyNotListed(d.chipdefPath, *o.chip); !why.empty())
        err << kTool << ": " << why << "\n";
      return false;
    }
    d.chipIndex = found;
    d.chip = SelectChip(d.chipdefPath, d.chipList[static_cast<size_t>(found)]);
    d.crystalIndex = ClampCrystalIndex(d.crystalIndex, d.chip);
  }
  if (o.crystal) {
    const std::vector<std::string>& labels = d.chip.clockLabels;
    const int found = FindCrystal(d.chip, *o.crystal);
    if (found < 0) {
      err << kTool << ": " << d.chip.name << " has no crystal '" << *o.crystal
          << "'; give a label or an index from 0:";
      for (size_t i = 0; i < labels.size(); ++i) err << " " << i << "=" << labels[i];
      err << "\n";
      return false;
    }
    d.crystalIndex = found;
  }
  if (o.param) {
    d.parameterFilePath = AbsolutePath(*o.param);
    d.parameterFileName = FileNameOf(d.parameterFilePath);
  }
  // The rest of start-up again, for the new chip and parameter file.
  d.LoadParameterFile();
  d.UpdateChipDisplay();
  d.StateToControls();
  return true;
}

// Why the window would not offer the command now.
std::string NotOfferedReason(const WriterDialog& d, const FlashCommand& c) {
  std::string why = std::string(c.title) + " is not offered now: ";
  const bool writes = c.control == Control::Erase || c.control == Control::ProgramVerify ||
                      c.control == Control::FullOperation;
  if (writes && !d.traits().fixedWindow) {
    // The usual first-run fault: say which file is meant and how to choose one.
    if (const std::string missing = ParameterFileMissingText(d, true); !missing.empty())
      return why + missing;
    if (!d.writeEnable)
      return why + "the parameter file " + d.parameterFilePath +
             " does not allow writing (WRITE_ENABLE=1)";
  }
  if (!d.kernelLoaded) return why + "it needs a successful download earlier in this run";
  return why + "the window would not enable it";
}

// Runs the command through its button's handler: true when it ended normally.
bool RunFlashCommand(WriterDialog& d, Control control) {
  switch (control) {
    case Control::Download:
      return d.OnDownload();
    case Control::Erase:
      return d.OnErase();
    case Control::BlankCheck:
      return d.OnBlankCheck();
    case Control::ProgramVerify:
      return d.OnProgramVerify();
    case Control::ReadCompare:
      return d.OnReadCompare();
    case Control::FullOperation:
      return d.RunFullOperation();
    default:
      return false;
  }
}

}  // namespace

void RunHelp(std::ostream& out) {
  out << "usage: vexlor-cli run COMMAND... [--hex FILE] [--param FILE.prm] [--chip NAME]\n"
         "                     [--crystal N] [--com N] [--no-reset] [--program-dir DIR]\n"
         "                     [--json] [--result-file MESSFILE-X.TXT]\n"
         "\n"
         "Runs flash commands on the board in the order given, exactly as the window's\n"
         "buttons run them, with nobody at the screen. Commands:\n"
         "  download  Download (the kernel; the other commands except full need it first)\n"
         "  erase     Erase\n"
         "  blank     Blank Check\n"
         "  program   Program & Verify\n"
         "  read      Read & Compare\n"
         "  full      Full Operation (download, erase, blank check, program)\n"
         "\n"
         "The run stops at the first command that does not end with its success report.\n"
         "When program, read or full comes with other commands, the hex file is found\n"
         "and decoded first, before any command touches the board.\n"
         "Each command's outcome is printed on standard output; questions, errors and,\n"
         "on a terminal, the progress line go to standard error.\n"
         "\n"
         "Options (each also as --name=value):\n"
         "  --hex FILE         the hex file (S-format, .hex/.ihx Intel HEX, .elf/.axf ELF or\n"
         "                     .bin); default: the window's last choice\n"
         "  --param FILE.prm   the parameter file; default: the window's last choice\n"
         "  --chip NAME        the chip as CHIPDEF.INI names it; default: the last choice\n"
         "  --crystal N        the crystal, as its label (12MHz) or index from 0\n"
         "  --com N            COM port 1 to 8 (Customize.ini [Ports] maps it to a device);\n"
         "                     default: the port Customize.ini names\n"
         "  --no-reset         no reset prompt before the download\n"
         "  --program-dir DIR  where CHIPDEF.INI, Customize.ini, DATAFILE.TXT and the kernels\n"
         "                     are; default: as for vexlor (VEXLOR_HOME, the folder of\n"
         "                     vexlor-cli when CHIPDEF.INI is there, else the per-user\n"
         "                     folder; vexlor-cli --help names the one in use)\n"
         "  --json             write JSON Lines on standard output instead of the outcome\n"
         "                     lines: one object per event (start, phase, progress,\n"
         "                     report, result); see json-events.md, installed in\n"
         "                     /usr/share/doc/vexlor/ (docs/ of the sources)\n"
         "  --result-file NAME\n"
         "                     the result file in the program directory instead of\n"
         "                     MESSFILE.TXT; a name of the form MESSFILE*.TXT\n"
         "\n"
         "Chip, crystal and parameter file given here hold for this run only. As in batch\n"
         "mode, the reset prompt is asked on the terminal (answered OK without one), a\n"
         "block that fails its CRC is retried 3 times, and MESSFILE.TXT in the program\n"
         "directory says NG until the run ends: OK when every command ended normally,\n"
         "else NG and the failing command's report.\n"
         "\n"
         "Ctrl-C (or SIGTERM, or SIGHUP when the terminal closes) stops the run where the\n"
         "window's Cancel button would, or after a step that cannot be cut short (an erase,\n"
         "a blank check), and says so at once: the result is NG \"It was canceled\". A\n"
         "second Ctrl-C ends the program at once.\n"
         "\n"
         "Exit status: 0 every command ended normally, 1 one did not, 2 bad command line;\n"
         "4 more (4 or 5) when standard output was closed before the end (the board's\n"
         "outcome is in the result file all the same).\n"
         "\n"
         "example: vexlor-cli run download program read --hex app.mhx --com 1 --no-reset\n";
}

int RunFlashCommands(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  RunOptions o;
  if (!ParseRunOptions(args, o, err, kTool)) return kExitUsage;
  const std::optional<std::string> dir = OpenProgramDir(o.programDir, kTool, err);
  if (!dir) return o.programDir ? kExitUsage : kExitFailed;
  const std::string resultFile = o.resultFile.empty() ? kResultFileName : o.resultFile;
  // Ctrl-C, SIGTERM and SIGHUP stop the run at the command's next Cancel point; a second
  // Ctrl-C ends it at once. A closed output only loses the output.
  InstallStopRequest(SecondStop::EndsProcess);
  IgnoreBrokenPipe();
  const int port = o.com ? *o.com : LoadUserSettings(*dir, {}).comIndex + 1;

  std::optional<RunRecorder> recorder;
  if (o.json) recorder.emplace(out, port);
  BatchUi::Options uiOptions = BatchUi::FromStreams();
  if (recorder) uiOptions.observer = &*recorder;
  BatchUi ui(uiOptions);
  // The exit status, and with --json the result event after the last word on the file.
  // A usage fault found after start-up ends with its own status, in the event as well.
  auto finish = [&](int status, std::optional<int> exitAs = std::nullopt) {
    int code = EndUnattendedRun(ui, *dir, status, kTool, resultFile);
    if (exitAs) code = *exitAs;
    if (recorder) recorder->Result(code == 0, code, ResultText(ReadResultFile(*dir, resultFile)));
    out.flush();
    if (out.fail()) code += kExitOutputLost;
    return code;
  };
  if (!BeginUnattendedRun(ui, *dir, kTool, resultFile)) {
    if (recorder) recorder->Result(false, kExitFailed, "cannot write " + *dir + resultFile);
    return kExitFailed;
  }

  // Any argument puts the dialog in batch mode (no sounds, no boxes waiting for a
  // click); the first is the hex file, "no_reset" suppresses the reset prompt.
  std::vector<std::string> dialogArgs = {o.hex ? *o.hex : ReadRecentSelection(*dir).writeFile};
  if (o.noReset) dialogArgs.push_back("no_reset");

  RealClock clock;
  NativeSerialDevice device;
  int status = kExitFailed;
  {
    WriterDialog dialog(*dir, dialogArgs, ui, device, clock);
    dialog.resultFileName = resultFile;
    if (recorder) dialog.onReport = [&recorder](const ReportRecord& r) { recorder->Report(r); };
    if (!InitialiseUnattended(dialog, ui)) return finish(status);
    // Two dialog arguments would make the port COM1; the port is the user's choice.
    dialog.settings.comIndex = static_cast<uint8_t>(port - 1);
    if (!ApplySelection(dialog, o, err)) {
      WriteRunNote(*dir, "The command line named a chip or crystal that does not exist",
                   resultFile);
      return finish(status, kExitUsage);
    }
    if (recorder) {
      RunRecorder::StartInfo info;
      info.program = kTool;
      info.chip = dialog.chipName();
      const auto& labels = dialog.chip.clockLabels;
      if (dialog.crystalIndex >= 0 && static_cast<size_t>(dialog.crystalIndex) < labels.size())
        info.crystal = labels[static_cast<size_t>(dialog.crystalIndex)];
      info.device = ComDevicePath(*dir, port);
      info.file = dialog.hexFilePath.empty() ? "" : AbsolutePath(dialog.hexFilePath);
      info.parameterFile = dialog.parameterFilePath;
      for (const FlashCommand* c : o.commands) info.commands.push_back(c->word);
      recorder->Start(info);
    }

    // A command that needs the hex file finds it missing or undecodable before any
    // command has touched the board: not after a download whose kernel then keeps
    // running and makes the next try fail.
    bool needsFile = false;
    for (const FlashCommand* c : o.commands)
      needsFile = needsFile || c->control == Control::ProgramVerify ||
                  c->control == Control::ReadCompare || c->control == Control::FullOperation;
    dialog.lastResult.clear();
    if (needsFile && o.commands.size() > 1 && !dialog.CheckHexFileBeforeTheBoard()) {
      ui.EndProgressLine();
      if (!o.json) {
        out << "hex file: NG  "
            << (dialog.lastResult.empty() ? std::string(kRunIncompleteText)
                                          : OneLine(dialog.lastResult))
            << std::endl;
        for (const FlashCommand* c : o.commands) out << c->word << ": not run" << std::endl;
      }
      return finish(status);
    }

    size_t done = 0;           // commands that ended normally
    size_t firstNotRun = 0;    // the commands from here on were not run
    bool stopped = false;
    for (; done < o.commands.size(); ++done) {
      const FlashCommand& c = *o.commands[done];
      firstNotRun = done + 1;
      if (StopRequests() > 0) {
        stopped = true;
        firstNotRun = done;
        break;
      }
      if (!dialog.controls.IsEnabled(c.control)) {
        const std::string why = NotOfferedReason(dialog, c);
        WriteRunNote(*dir, why, resultFile);
        if (!o.json) out << c.word << ": NG  " << why << std::endl;
        break;
      }
      // Each command's outcome is its own: one that stops without a report must not
      // look like the one before it.
      MarkRunIncomplete(*dir, resultFile);
      dialog.lastResult.clear();
      if (recorder) recorder->CommandStarted(c);
      const bool ended = RunFlashCommand(dialog, c.control);
      ui.EndProgressLine();
      // A stop request ends the command as its Cancel button would, whatever it had got to.
      stopped = StopRequests() > 0;
      const bool ok = !stopped && ended;
      // What the command said last; a command that said nothing left the run incomplete.
      std::string shown =
          dialog.lastResult.empty() ? std::string(kRunIncompleteText) : OneLine(dialog.lastResult);
      if (stopped) shown = MessageText(kMsgCanceled);
      if (recorder) recorder->CommandEnded(c, ok);
      if (!o.json) out << c.word << ": " << (ok ? "OK  " : "NG  ") << shown << std::endl;
      if (!ok) break;
    }
    if (stopped) WriteRunNote(*dir, MessageText(kMsgCanceled), resultFile);
    if (!o.json)
      for (size_t rest = firstNotRun; rest < o.commands.size(); ++rest)
        out << o.commands[rest]->word << ": not run" << std::endl;
    if (done == o.commands.size())
      status = MarkRunOk(*dir, resultFile) ? 0 : kExitFailed;
  }
  return finish(status);
}

}  // namespace vexlor::cli
