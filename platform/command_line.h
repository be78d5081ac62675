// Windows hands a program one command line, which the program splits into arguments.
#pragma once

#include <string>
#include <vector>

namespace vexlor {

// The arguments after the program name in a Windows command line (UTF-8). Quotes group
// words with spaces, and 2n backslashes before a quote are n backslashes, as the system's
// own splitting has them. A path never holds a quote, though, and a .bat file writes a
// folder as "C:\Program Files\vexlor\": an odd run of backslashes before a quote keeps
// its last backslash and the quote still ends the group, where the system's splitting
// would take the quote as text and join the next argument to this one.
std::vector<std::string> SplitWindowsCommandLine(const std::string& line);

}  // namespace vexlor
