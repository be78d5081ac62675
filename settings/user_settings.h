// The user's own settings in Customize.ini: COM port, sounds, tooltips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlor {

constexpr const char* kNoWave = "<none>";

struct UserSettings {
  uint8_t comIndex = 0;  // 0 = COM1 ... 7 = COM8 (up to 255 = COM256 from the command line)
  int32_t soundEnabled = 0;
  std::string errorWave = kNoWave;
  std::string endWave = kNoWave;
  int32_t errorType = 0;  // 0 wave file, 1 beep
  int32_t endType = 0;
  int32_t errorEnabled = 0;
  int32_t endEnabled = 0;
  int32_t toolTips = 0;
};

// Reads Customize.ini from the program directory. args are the command-line arguments
// after the program name: with two or more of them the port comes from the arguments
// ("com1".."com256" tried in order against the second, then the third; COM1 otherwise).
UserSettings LoadUserSettings(const std::string& programDir, const std::vector<std::string>& args);

// Writes the current COM port ("Com" in section "Com": the index 0..7, anything else an
// empty value), as the COM menu, the COM PORT page and `vexlor-cli ports use` do. False,
// with why in *reason, when Customize.ini was not written.
bool WriteComIndex(const std::string& programDir, int comIndex, std::string* reason = nullptr);

// The path of Customize.ini in the program directory.
std::string CustomizeFile(const std::string& programDir);

// "Command  to  COM%d" with comIndex + 1.
std::string CommandCaption(int comIndex);

}  // namespace vexlor
