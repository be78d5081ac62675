#include "platform/com_ports.h"

#include "platform/ini_file.h"

namespace vexlor {

std::string ComDevicePath(const std::string& programDir, int portNumber) {
  const std::string key = "COM" + std::to_string(portNumber);
  std::string path = ini::GetString(programDir + "Customize.ini", "Ports", key, "", 4095);
  if (!path.empty()) return path;
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

bool SetComDevicePath(const std::string& programDir, int portNumber, const std::string& device) {
  return ini::WriteString(programDir + "Customize.ini", "Ports",
                          "COM" + std::to_string(portNumber), device);
}

}  // namespace vexlor
