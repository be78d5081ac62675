// Test aids switched on by the mere presence of a file in the program directory:
// TIMETEST.TXT records how long each successful command took, CRCTEST.TXT makes the
// block receivers corrupt about one block in 128.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace vexlor {

enum class LoggedOperation { Download = 0, Erase, Blank, Program, Read, Copy, Auto };

const char* LogKey(LoggedOperation op);  // "DOWNLOAD", "ERACE", ...

// Writes the elapsed time since start into TIMETEST.TXT when that file exists.
void LogOperationTime(const std::string& programDir, Clock& clock, const WallTime& start,
                      const std::string& chipName, LoggedOperation op);

// The generator behind CrcFaultInjection: never seeded, the same sequence every run.
class FaultGenerator {
 public:
  uint32_t Next();

 private:
  uint32_t state_ = 1;
};

// True about once in 128 draws when CRCTEST.TXT exists; draws nothing otherwise.
bool CrcFaultInjection(const std::string& programDir, FaultGenerator& generator);

}  // namespace vexlor
