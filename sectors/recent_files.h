// DATAFILE.TXT, section "Recent": the last chip, crystal, hex file and parameter file.
#pragma once

#include <string>

namespace vexlor {

struct RecentSelection {
  int cpu = 0;   // chip list index (may be out of range: callers bring it in)
  int rate = 0;  // crystal index
  std::string writeFile;
};

// The paths come back whole up to Linux's own limit (kMaxStoredPath), the same limit
// every path is checked against before it is stored.
RecentSelection ReadRecentSelection(const std::string& programDir);
std::string ReadRecentParameterFile(const std::string& programDir);
// False, with why in *reason, when DATAFILE.TXT was not written.
bool WriteRecentSelection(const std::string& programDir, int cpu, int rate,
                          const std::string& writeFile, std::string* reason = nullptr);
bool WriteRecentParameterFile(const std::string& programDir, const std::string& path,
                              std::string* reason = nullptr);
// The selection (when given) and the parameter file (when given) with one replacement of
// the file: a reader, or a crash, sees all of them or none.
bool WriteRecentChoices(const std::string& programDir, const RecentSelection* selection,
                        const std::string* parameterFile, std::string* reason = nullptr);
// The path of DATAFILE.TXT in the program directory.
std::string RecentFile(const std::string& programDir);

}  // namespace vexlor
