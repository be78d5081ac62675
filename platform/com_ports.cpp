#include "platform/com_ports.h"

#include "platform/ini_file.h"
#include "platform/stored_path.h"

namespace vexlor {

std::string ComDevicePath(const std::string& programDir, int portNumber) {
  const std::string key = "COM" + std::to_string(portNumber);
  std::string path = ini::GetString(programDir + "Customize.ini", "Ports", key, "", kMaxStoredPath);
  if (!path.empty()) return path;
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

bool SetComDevicePath(const std::string& programDir, int portNumber, const std::string& device,
                      std::string* reason) {
  return ini::WriteString(programDir + "Customize.ini", "Ports",
                          "COM" + std::to_string(portNumber), device, reason);
}

}  // namespace vexlor
