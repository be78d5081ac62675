// DATAFILE.TXT, section "Recent": the last chip, crystal, hex file and parameter file.
#pragma once

#include <string>

namespace vexlor {

struct RecentSelection {
  int cpu = 0;   // chip list index (may be out of range: callers bring it in)
  int rate = 0;  // crystal index
  std::string writeFile;
};

RecentSelection ReadRecentSelection(const std::string& programDir);
std::string ReadRecentParameterFile(const std::string& programDir);
void WriteRecentSelection(const std::string& programDir, int cpu, int rate,
                          const std::string& writeFile);
void WriteRecentParameterFile(const std::string& programDir, const std::string& path);

}  // namespace vexlor
