// Batch mode: `vexlor HEX [comN] [reset|no_reset]` runs Full Operation unattended,
// leaves its outcome in MESSFILE.TXT and ends with 0 only when that file says OK.
#include "app/batch_main.h"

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

int RunBatchMain(int argc, char** argv) {
  BatchUi ui(BatchUi::FromStreams());
  const std::optional<std::string> dir = ProgramDirectory();
  if (!dir) {
    ui.PrintLine(std::string("vexlor: ") + kPathTooLong);
    return 1;
  }
  // Until this run has an outcome of its own, the result file must not show the last one.
  if (!MarkRunIncomplete(*dir)) {
    ui.PrintLine("vexlor: cannot write " + *dir + kResultFileName);
    return 1;
  }

  std::vector<std::string> args(argv + 1, argv + argc);
  RealClock clock;
  TermiosSerialDevice device;
  int status = 1;
  {
    WriterDialog dialog(*dir, args, ui, device, clock);
    if (!dialog.Initialise()) {
      WriteResultFile(*dir, 0, "Start-up failed: " + ui.lastMessage());
    } else {
      status = dialog.RunBatch();
    }
  }
  ui.EndProgressLine();

  std::string result = ReadResultFile(*dir);
  if (status != 0 && !ui.stopReason().empty()) {
    AppendStopReason(*dir, ui.stopReason());
    result = ReadResultFile(*dir);
  }
  if (IsOkResult(result)) {
    if (BatchUi::FromStreams().showProgress) ui.PrintLine("vexlor: OK");
    return status == 0 ? 0 : 1;
  }
  ui.PrintLine("vexlor: " + OneLine(result));
  return 1;
}

}  // namespace vexlor
