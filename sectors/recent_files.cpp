#include "sectors/recent_files.h"

#include "platform/ini_file.h"

namespace vexlor {
namespace {
std::string DataFile(const std::string& dir) { return dir + "DATAFILE.TXT"; }
}  // namespace

RecentSelection ReadRecentSelection(const std::string& programDir) {
  RecentSelection r;
  r.cpu = ini::GetInt(DataFile(programDir), "Recent", "CPU", 0);
  r.rate = ini::GetInt(DataFile(programDir), "Recent", "RATE", 0);
  r.writeFile = ini::GetString(DataFile(programDir), "Recent", "Write File", "", 259);
  return r;
}

std::string ReadRecentParameterFile(const std::string& programDir) {
  return ini::GetString(DataFile(programDir), "Recent", "Parameter File", "", 259);
}

void WriteRecentSelection(const std::string& programDir, int cpu, int rate,
                          const std::string& writeFile) {
  ini::WriteStrings(
      DataFile(programDir), "Recent",
      {{"CPU", std::to_string(cpu)}, {"RATE", std::to_string(rate)}, {"Write File", writeFile}});
}

void WriteRecentParameterFile(const std::string& programDir, const std::string& path) {
  ini::WriteString(DataFile(programDir), "Recent", "Parameter File", path);
}

}  // namespace vexlor
