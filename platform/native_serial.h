// The real serial device of the system the program is built for.
#pragma once

#ifdef _WIN32
#include "platform/windows/win32_serial.h"
namespace vexlor {
using NativeSerialDevice = Win32SerialDevice;
}  // namespace vexlor
#else
#include "platform/termios_serial.h"
namespace vexlor {
using NativeSerialDevice = TermiosSerialDevice;
}  // namespace vexlor
#endif
