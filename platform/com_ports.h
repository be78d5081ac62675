// COM port numbers to device paths: section "Ports", key "COMn" of Customize.ini
// (COM1=/dev/ttyUSB0); without an entry COMn is /dev/ttyS{n-1}.
#pragma once

#include <string>

namespace vexlor {

std::string ComDevicePath(const std::string& programDir, int portNumber);
// Writes the mapping of COMn (an empty path removes the choice, falling back to the
// default). False, with why in *reason, when Customize.ini was not written.
bool SetComDevicePath(const std::string& programDir, int portNumber, const std::string& device,
                      std::string* reason = nullptr);

}  // namespace vexlor
