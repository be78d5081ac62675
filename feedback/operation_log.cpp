#include "feedback/operation_log.h"

#include <cstdio>

#include "platform/file_lock.h"
#include "platform/ini_file.h"
#include "platform/program_dir.h"

namespace vexlor {

const char* LogKey(LoggedOperation op) {
  switch (op) {
    case LoggedOperation::Download:
      return "DOWNLOAD";
    case LoggedOperation::Erase:
      return "ERACE";  // spelled so in every existing log
    case LoggedOperation::Blank:
      return "BLANK";
    case LoggedOperation::Program:
      return "PROGRAM";
    case LoggedOperation::Read:
      return "READ";
    case LoggedOperation::Copy:
      return "COPY";
    case LoggedOperation::Auto:
      return "AUTO";
  }
  return "";
}

void LogOperationTime(const std::string& programDir, Clock& clock, const WallTime& start,
                      const std::string& chipName, LoggedOperation op) {
  const WallTime end = clock.Now();
  int64_t seconds = end.seconds - start.seconds;
  int milliseconds = end.milliseconds - start.milliseconds;
  if (end.milliseconds < start.milliseconds) {
    seconds -= 1;
    milliseconds += 1000;
  }
  // The wall clock may have been set back during the command; a negative time in the
  // log would only mislead.
  if (seconds < 0) seconds = milliseconds = 0;

  const std::string path = programDir + "TIMETEST.TXT";
  if (!FileExists(path)) return;  // the aid is off; the file is never created here

  const std::tm date = clock.LocalDate(end.seconds);
  char section[64];
  std::snprintf(section, sizeof section, "%04d%02d%02d - ", date.tm_year + 1900, date.tm_mon + 1,
                date.tm_mday);
  char value[40];
  std::snprintf(value, sizeof value, "%lld.%03d", static_cast<long long>(seconds), milliseconds);
  // Boards of one gang finish at about the same time and share this file.
  const ScopedFileLock lock(programDir);
  ini::WriteString(path, section + chipName, LogKey(op), value);
}

uint32_t FaultGenerator::Next() {
  // A fixed linear congruential generator; its upper bits are the well-mixed ones.
  state_ = state_ * 1103515245u + 12345u;
  return (state_ >> 16) & 0x7FFF;
}

bool CrcFaultInjection(const std::string& programDir, FaultGenerator& generator) {
  if (!FileExists(programDir + "CRCTEST.TXT")) return false;
  return (generator.Next() & 0x7F) == 0;
}

}  // namespace vexlor
