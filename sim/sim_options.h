// The command line of vexlor-sim and the board it describes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulated_board.h"

namespace vexlor::sim {

struct FlashPreset {
  std::string path;
  uint32_t address = 0;
};

struct SimOptions {
  std::string chip;
  std::string chipdef;  // empty: CHIPDEF.INI of the program directory
  std::optional<std::string> programDir;  // --program-dir
  int crystal = 0;
  std::string crystalLabel;  // --crystal 12MHz: resolved to its index against the chip's list
  std::string dumpPath;
  uint8_t fill = 0xFF;
  std::vector<FlashPreset> loads;
  double eraseSeconds = 2.0;
  long corruptReadEvery = 0;
  long crcErrorEvery = 0;
  std::optional<uint32_t> verifyFail;
  std::optional<uint32_t> stuck;
  long silentAfter = -1;
  long hangupAfter = -1;
  bool noResetAnswer = false;
  bool pace = false;
  bool resetOnOpen = false;  // every fresh open of the port presses reset
  long latencyMs = 0;        // answers reach the host in bursts, this long after their first byte
  bool stats = false;
  bool help = false;
};

// Exit status for a bad command line.
constexpr int kUsageError = 2;

// Parses the arguments after the program name. Returns 0, or kUsageError with *error
// saying what is wrong. --help needs no other option.
int ParseSimOptions(const std::vector<std::string>& args, SimOptions* options,
                    std::string* error);

// The board the options describe: rates from the chip definitions (the chip must be one
// the host would list), faults and timing. Returns 0 or kUsageError with *error.
int MakeBoardConfig(const SimOptions& options, const std::string& chipdefPath,
                    BoardConfig* config, std::string* error);

// Copies each --load file into the flash. Returns 0 or kUsageError with *error.
int ApplyPresets(const SimOptions& options, FlashModel& flash, std::string* error);

// The usage text printed by --help.
std::string SimUsage();

}  // namespace vexlor::sim
