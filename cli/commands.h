// The verbs of vexlor-cli. Each takes the arguments after its name, writes results to
// out and problems to err, and returns the process exit status (0 success, 1 the work
// failed, 2 the command line was wrong).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vexlor::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Added to 0 or 1 by run and gang when their standard output was closed (a reader that
// went away, a terminal hung up) before they had written it all: the boards still ended
// their steps and wrote their result files, which hold the outcome.
constexpr int kExitOutputLost = 4;

// The program directory of a verb that needs one: option is its --program-dir, else
// the rule every program follows (VEXLOR_HOME, its own folder, the per-user folder).
// Lines about filling the folder, and why there is none, go to err as "tool: ...".
std::optional<std::string> OpenProgramDir(const std::optional<std::string>& option,
                                          const std::string& tool, std::ostream& err);
// The line that names the program directory in use, for --help.
std::string ProgramDirInUse();

int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
void ConvertHelp(std::ostream& out);

int RunFlashCommands(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
void RunHelp(std::ostream& out);

int RunPorts(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
void PortsHelp(std::ostream& out);

int RunSelect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
void SelectHelp(std::ostream& out);

int RunGang(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
void GangHelp(std::ostream& out);

}  // namespace vexlor::cli
