/*
 * Reads and writes the "Recent" section of DATAFILE.TXT through the ini helpers: the chip and
 * crystal indices with the hex file, and the parameter file, with paths read up to kMaxStoredPath.
 * Each writer hands the ini layer's result and reason straight back, and WriteRecentChoices
 * gathers whichever parts it is given into a single WriteStrings call.
 */
#include "sectors/recent_files.h"

#include <utility>
#include <vector>

#include "platform/ini_file.h"
#include "platform/stored_path.h"

namespace vexlor {

// The directory is joined without a separator, so it must already end with one.
std::string RecentFile(const std::string& dir) { return dir + "DATAFILE.TXT"; }

RecentSelection ReadRecentSelection(const std::string& programDir) {
  const ini::Profile file(RecentFile(programDir));
  RecentSelection r;
  // Missing keys give 0 and an empty path.
  r.cpu = file.GetInt("Recent", "CPU", 0);
  r.rate = file.GetInt("Recent", "RATE", 0);
  r.writeFile = file.GetString("Recent", "Write File", "", kMaxStoredPath);
  return r;
}

std::string ReadRecentParameterFile(const std::string& programDir) {
  return ini::GetString(RecentFile(programDir), "Recent", "Parameter File", "", kMaxStoredPath);
}

bool WriteRecentSelection(const std::string& programDir, int cpu, int rate,
                          const std::string& writeFile, std::string* reason) {
  return ini::WriteStrings(
      RecentFile(programDir), "Recent",
      {{"CPU", std::to_string(cpu)}, {"RATE", std::to_string(rate)}, {"Write File", writeFile}},
      reason);
}

bool WriteRecentParameterFile(const std::string& programDir, const std::string& path,
                              std::string* reason) {
  return ini::WriteString(RecentFile(programDir), "Recent", "Parameter File", path, reason);
}

bool WriteRecentChoices(const std::string& programDir, const RecentSelection* selection,
                        const std::string* parameterFile, std::string* reason) {
  std::vector<std::pair<std::string, std::string>> values;
  if (selection) {
    values.emplace_back("CPU", std::to_string(selection->cpu));
    values.emplace_back("RATE", std::to_string(selection->rate));
    values.emplace_back("Write File", selection->writeFile);
  }
  if (parameterFile) values.emplace_back("Parameter File", *parameterFile);
  // Nothing given means nothing to write; that counts as success and the file is left untouched.
  if (values.empty()) return true;
  return ini::WriteStrings(RecentFile(programDir), "Recent", values, reason);
}

}  // namespace vexlor
