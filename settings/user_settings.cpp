/*
 * Builds UserSettings from Customize.ini in the program directory and writes the COM index back.
 * When the command line has two or more arguments, the COM index comes from them instead of the
 * file.
 */
#include "settings/user_settings.h"

#include "platform/com_ports.h"
#include "platform/ini_file.h"
#include "platform/stored_path.h"

namespace vexlor {

UserSettings LoadUserSettings(const std::string& programDir, const std::vector<std::string>& args) {
  const std::string path = CustomizeFile(programDir);
  UserSettings s;
  if (args.size() >= 2) {
    // The port names are tried in number order, each against the second and then the
    // third argument: of two port words the lower number wins; none is COM1.
    int port = 0;
    // Only args[1] and args[2] are tried: {"a.mhx","com40","com12"} gives 40, then 12 < 40, so
    // port 12 and index 11.
    for (size_t i = 1; i <= 2 && i < args.size(); ++i) {
      const int n = ComWordNumber(args[i]);
      if (n > 0 && (port == 0 || n < port)) port = n;
    }
    // No port word gives index 0 (COM1); com256 gives 255, the largest uint8_t.
    s.comIndex = static_cast<uint8_t>(port > 0 ? port - 1 : 0);
  } else {
    // The file's value is narrowed to uint8_t as well.
    s.comIndex = static_cast<uint8_t>(ini::GetInt(path, "Com", "Com", 0));
  }
  s.soundEnabled = ini::GetInt(path, "Sound", "Sound", 0);
  s.errorEnabled = ini::GetInt(path, "Sound", "ErrorEnable", 0);
  s.errorType = ini::GetInt(path, "Sound", "ErrorType", 0);
  s.errorWave = ini::GetString(path, "Sound", "ErrorPass", kNoWave, kMaxStoredPath);
  s.endEnabled = ini::GetInt(path, "Sound", "EndEnable", 0);
  s.endType = ini::GetInt(path, "Sound", "EndType", 0);
  s.endWave = ini::GetString(path, "Sound", "EndPass", kNoWave, kMaxStoredPath);
  s.toolTips = ini::GetInt(path, "Tool", "ToolTips", 0);
  return s;
}

std::string CustomizeFile(const std::string& programDir) { return programDir + "Customize.ini"; }

bool WriteComIndex(const std::string& programDir, int comIndex, std::string* reason) {
  // Indexes outside 0..7 are written as an empty value.
  return ini::WriteString(CustomizeFile(programDir), "Com", "Com",
                          comIndex >= 0 && comIndex <= 7 ? std::to_string(comIndex) : "",
                          reason);
}

std::string CommandCaption(int comIndex) {
  return "Command  to  COM" + std::to_string(comIndex + 1);
}

}  // namespace vexlor
