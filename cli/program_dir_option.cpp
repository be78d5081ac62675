/*
 * Connects the CLI's --program-dir option to the program-start code. OpenProgramDir resolves and
 * opens the directory for one tool, and ProgramDirInUse reports the directory chosen when no
 * option is given.
 */
#include "app/program_start.h"
#include "cli/commands.h"
#include "platform/program_dir.h"

namespace vexlor::cli {

std::optional<std::string> OpenProgramDir(const std::optional<std::string>& option,
                                          const std::string& tool, std::ostream& err) {
  return OpenProgramDirForTool(ProgramDirInputsNow(option), tool, err);
}

std::string ProgramDirInUse() {
  return ProgramDirLine(ChooseProgramDirectory(ProgramDirInputsNow(std::nullopt)));
}

}  // namespace vexlor::cli
