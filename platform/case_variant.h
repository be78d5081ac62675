// Files copied from Windows often arrive with their names in another case (chipdef.ini
// for CHIPDEF.INI); on Linux that is another name. Used to say so when a file is missing.
#pragma once

#include <string>

namespace vexlor {

// The name of a file in dir that equals name without regard to case but is not name
// itself; empty when there is none. dir ends with '/' or is empty for the current one.
std::string FindCaseVariant(const std::string& dir, const std::string& name);

// Why the file dir + name was not found, for a start-up or download message:
// "CHIPDEF.INI was not found in /opt/vexlor/", with a note when a file of that name in
// another case is there.
std::string MissingFileText(const std::string& dir, const std::string& name);

}  // namespace vexlor
