// Batch mode: `vexlor HEX [comN] [reset|no_reset]` runs Full Operation unattended,
// leaves its outcome in MESSFILE.TXT and ends with 0 only when that file says OK; and
// the rest of a start that needs no window (help, a wrong command line).
#include "app/batch_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/batch_result.h"
#include "app/batch_ui.h"
#include "app/program_start.h"
#include "app/writer_dialog.h"
#include "chips/chip_definition.h"
#include "platform/clock.h"
#include "platform/native_serial.h"
#include "platform/program_dir.h"
#include "platform/stop_request.h"
#include "platform/version.h"

namespace vexlor {

bool BeginUnattendedRun(BatchUi& ui, const std::string& programDir, const std::string& tool,
                        const std::string& resultFile) {
  // Until this run has an outcome of its own, the result file must not show the last one.
  if (MarkRunIncomplete(programDir, resultFile)) return true;
  // Usually a program directory the user may not write: say so, naming it.
  const int error = errno;
  ui.PrintLine(tool + ": cannot write " + programDir + resultFile + " (" +
               std::strerror(error) + "); the program directory " + programDir +
               " must be writable for an unattended run");
  return false;
}

bool InitialiseUnattended(WriterDialog& dialog, BatchUi& ui) {
  if (dialog.Initialise()) return true;
  WriteRunNote(dialog.programDir, "Start-up failed: " + ui.lastMessage(), dialog.resultFileName);
  return false;
}

int EndUnattendedRun(BatchUi& ui, const std::string& programDir, int status,
                     const std::string& tool, const std::string& resultFile) {
  ui.EndProgressLine();
  std::string result = ReadResultFile(programDir, resultFile);
  if (status != 0 && !ui.stopReason().empty()) {
    AppendStopReason(programDir, ui.stopReason(), resultFile);
    result = ReadResultFile(programDir, resultFile);
  }
  if (IsOkResult(result)) {
    if (BatchUi::FromStreams().showProgress) ui.PrintLine(tool + ": OK");
    return status == 0 ? 0 : 1;
  }
  ui.PrintLine(tool + ": " + OneLine(result));
  return 1;
}

std::optional<int> RunWithoutWindow(const ProgramArgs& args, bool hasWindow) {
  if (!args.error.empty()) {
    std::fprintf(stderr, "vexlor: %s (vexlor --help tells more)\n", args.error.c_str());
    // A line reads the result file: the last run's OK must not stand for a run refused.
    if (args.batchWordsRefused) {
      if (const std::optional<std::string> dir =
              OpenProgramDirForTool(ProgramDirInputsNow(args.programDir), "vexlor", std::cerr))
        WriteRunNote(*dir, "The command line was refused: " + args.error);
    }
    return 2;
  }
  if (args.version) {
    std::fputs(VersionLine("vexlor").c_str(), stdout);
    return 0;
  }
  if (args.help) {
    const ProgramDirChoice choice = ChooseProgramDirectory(ProgramDirInputsNow(args.programDir));
    std::fputs(ProgramUsage(choice, hasWindow).c_str(), stdout);
    return 0;
  }
  if (args.window || args.batchArgs.empty()) return std::nullopt;

  // Ctrl-C, SIGTERM and SIGHUP end the run as Cancel would, so the port is released
  // (a pseudo-terminal's exclusive flag too); a closed output does not end it at all.
  InstallStopRequest(SecondStop::EndsProcess);
  IgnoreBrokenPipe();
  BatchUi ui(BatchUi::FromStreams());
  const std::optional<std::string> dir =
      OpenProgramDirForTool(ProgramDirInputsNow(args.programDir), "vexlor", std::cerr);
  if (!dir) return 1;
  if (!BeginUnattendedRun(ui, *dir, "vexlor")) return 1;

  RealClock clock;
  NativeSerialDevice device;
  int status = 1;
  {
    WriterDialog dialog(*dir, args.batchArgs, ui, device, clock);
    if (InitialiseUnattended(dialog, ui)) status = dialog.RunBatch();
  }
  return EndUnattendedRun(ui, *dir, status, "vexlor");
}

}  // namespace vexlor
