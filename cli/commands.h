// The verbs of vexlor-cli. Each takes the arguments after its name, writes results to
// out and problems to err, and returns the process exit status (0 success, 1 the work
// failed, 2 the command line was wrong).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vexlor::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
void ConvertHelp(std::ostream& out);

int RunFlashCommands(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
void RunHelp(std::ostream& out);

}  // namespace vexlor::cli
