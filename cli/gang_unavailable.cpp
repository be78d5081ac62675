// vexlor-cli gang where it is not built (Windows): one process per board is started and
// watched through POSIX calls. Each board can still have its own `vexlor-cli run`.
#include "cli/commands.h"

namespace vexlor::cli {

namespace {
constexpr const char* kNotHere =
    "vexlor-cli gang is not available in the Windows build; start one\n"
    "`vexlor-cli run --com N ...` per board instead, each with its own --result-file.\n";
}  // namespace

int RunGang(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
  err << kNotHere;
  return kExitUsage;
}

void GangHelp(std::ostream& out) { out << kNotHere; }

}  // namespace vexlor::cli
