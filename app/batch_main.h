// Batch mode: `vexlor HEX [comN] [reset|no_reset]` runs Full Operation with no window
// system at all and ends with 0 when MESSFILE.TXT says OK, 1 otherwise. The pieces of
// an unattended run are shared with `vexlor-cli run`.
#pragma once

#include <optional>
#include <string>

namespace vexlor {

class BatchUi;
class WriterDialog;
struct ProgramArgs;

// What needs no window: --help, a wrong command line (status 2), batch mode. Returns
// the exit status, or nullopt when the window is to open. hasWindow: this build has one.
std::optional<int> RunWithoutWindow(const ProgramArgs& args, bool hasWindow);

// The start of an unattended run: until the run has an outcome of its own the result
// file says NG. False, with a line on the port, when it cannot be written. tool names
// the program in that line ("vexlor").
bool BeginUnattendedRun(BatchUi& ui, const std::string& programDir, const std::string& tool,
                        const std::string& resultFile = "MESSFILE.TXT");
// Start-up of the dialog; a failure is recorded in the result file.
bool InitialiseUnattended(WriterDialog& dialog, BatchUi& ui);
// The end of an unattended run: adds why it stopped to an NG result, prints the outcome
// and returns the exit status (0 only when status is 0 and the result file says OK).
int EndUnattendedRun(BatchUi& ui, const std::string& programDir, int status,
                     const std::string& tool, const std::string& resultFile = "MESSFILE.TXT");

}  // namespace vexlor
