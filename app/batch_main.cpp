// Batch mode: `vexlor HEX [comN] [reset|no_reset]` runs Full Operation unattended,
// leaves its outcome in MESSFILE.TXT and ends with 0 only when that file says OK.
#include "app/batch_main.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/batch_result.h"
#include "app/batch_ui.h"
#include "app/writer_dialog.h"
#include "chips/chip_definition.h"
#include "platform/clock.h"
#include "platform/program_dir.h"
#include "platform/termios_serial.h"

namespace vexlor {

bool BeginUnattendedRun(BatchUi& ui, const std::string& programDir, const std::string& tool) {
  // Until this run has an outcome of its own, the result file must not show the last one.
  if (MarkRunIncomplete(programDir)) return true;
  ui.PrintLine(tool + ": cannot write " + programDir + kResultFileName);
  return false;
}

bool InitialiseUnattended(WriterDialog& dialog, BatchUi& ui) {
  if (dialog.Initialise()) return true;
  WriteResultFile(dialog.programDir, 0, "Start-up failed: " + ui.lastMessage());
  return false;
}

int EndUnattendedRun(BatchUi& ui, const std::string& programDir, int status,
                     const std::string& tool) {
  ui.EndProgressLine();
  std::string result = ReadResultFile(programDir);
  if (status != 0 && !ui.stopReason().empty()) {
    AppendStopReason(programDir, ui.stopReason());
    result = ReadResultFile(programDir);
  }
  if (IsOkResult(result)) {
    if (BatchUi::FromStreams().showProgress) ui.PrintLine(tool + ": OK");
    return status == 0 ? 0 : 1;
  }
  ui.PrintLine(tool + ": " + OneLine(result));
  return 1;
}

namespace {

constexpr const char* kUsage =
    "usage: vexlor                              open the window\n"
    "       vexlor HEX [comN] [reset|no_reset]  run Full Operation unattended\n"
    "\n"
    "Unattended (batch) mode downloads the kernel, erases when the flash is not blank,\n"
    "checks it blank and programs and verifies HEX (S-format; Intel HEX for .hex/.ihx,\n"
    "ELF for .elf/.axf, raw binary for .bin), with no window. The chip, crystal and\n"
    "parameter file are the last ones chosen in the window (DATAFILE.TXT beside the\n"
    "program). comN (com1..com8)\n"
    "picks the serial port, mapped to a device in Customize.ini ([Ports] COM1=/dev/ttyUSB0);\n"
    "with a single argument the port comes from Customize.ini. \"reset\" asks for the\n"
    "board's reset before the download, \"no_reset\" does not; with two or more arguments\n"
    "and neither word there is no prompt.\n"
    "\n"
    "The outcome is written to MESSFILE.TXT beside the program: \"OK\", or \"NG\" and the\n"
    "reason. The exit status is 0 for OK and 1 otherwise.\n";

}  // namespace

int RunBatchMain(int argc, char** argv) {
  // A hex file is never called this; a user asking for help is.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  BatchUi ui(BatchUi::FromStreams());
  const std::optional<std::string> dir = ProgramDirectory();
  if (!dir) {
    ui.PrintLine(std::string("vexlor: ") + kPathTooLong);
    return 1;
  }
  if (!BeginUnattendedRun(ui, *dir, "vexlor")) return 1;

  std::vector<std::string> args(argv + 1, argv + argc);
  RealClock clock;
  TermiosSerialDevice device;
  int status = 1;
  {
    WriterDialog dialog(*dir, args, ui, device, clock);
    if (InitialiseUnattended(dialog, ui)) status = dialog.RunBatch();
  }
  return EndUnattendedRun(ui, *dir, status, "vexlor");
}

}  // namespace vexlor
