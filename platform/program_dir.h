// The program directory: every data file (CHIPDEF.INI, Customize.ini, DATAFILE.TXT,
// MESSFILE.TXT, kernels, logs) lives beside the executable.
#pragma once

#include <optional>
#include <string>

namespace vexlor {

// Longest executable path accepted; a path this long or longer is refused at start-up.
constexpr size_t kMaxModulePath = 260;

// The canonical directory of the running executable with a trailing '/', or nullopt when
// its path is kMaxModulePath characters or longer (or cannot be found).
std::optional<std::string> ProgramDirectory();

// Same rule for a given executable path (for tests).
std::optional<std::string> DirectoryOfModule(const std::string& modulePath);

// The part after the last '/' (or '\\'); a path without either is returned whole.
std::string FileNameOf(const std::string& path);
// The directory part with its trailing separator; empty when there is none.
std::string DirectoryOf(const std::string& path);

bool FileExists(const std::string& path);       // exists and is not a directory
bool DirectoryExists(const std::string& path);

// Case-insensitive test of the last four characters against ".bin".
bool IsBinaryFileName(const std::string& path);

}  // namespace vexlor
