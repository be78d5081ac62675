#include "settings/user_settings.h"

#include <strings.h>

#include "platform/ini_file.h"
#include "platform/stored_path.h"

namespace vexlor {

UserSettings LoadUserSettings(const std::string& programDir, const std::vector<std::string>& args) {
  const std::string path = CustomizeFile(programDir);
  UserSettings s;
  if (args.size() >= 2) {
    s.comIndex = 0;
    for (int n = 1; n <= 8; ++n) {
      const std::string name = "com" + std::to_string(n);
      if (strcasecmp(args[1].c_str(), name.c_str()) == 0 ||
          (args.size() >= 3 && strcasecmp(args[2].c_str(), name.c_str()) == 0)) {
        s.comIndex = static_cast<uint8_t>(n - 1);
        break;
      }
    }
  } else {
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
  return ini::WriteString(CustomizeFile(programDir), "Com", "Com",
                          comIndex >= 0 && comIndex <= 7 ? std::to_string(comIndex) : "",
                          reason);
}

std::string CommandCaption(int comIndex) {
  return "Command  to  COM" + std::to_string(comIndex + 1);
}

}  // namespace vexlor
