// The serial ports of a Windows machine: the COM names the system lists under
// HARDWARE\DEVICEMAP\SERIALCOMM. COMn without a [Ports] entry is the port COMn itself.
#include "platform/com_ports.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/windows/text.h"
#include "platform/windows/win32_serial.h"

namespace vexlor {
namespace {

// "\\.\COM3", "com3" -> "COM3"; other paths unchanged.
std::string PortName(const std::string& path) {
  // The prefix is stripped first. The name is then upper-cased only when Win32DevicePath would
  // change it, which means it is a COM word. So "\\.\com3" gives COM3, while "\\.\CNCA0" comes
  // back as CNCA0 without its prefix.
  std::string name = path;
  if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
  const std::string device = Win32DevicePath(name);
  if (device != name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  }
  return name;
}

// "\Device\Serial0" -> "Serial", "\Device\VCP0" -> "VCP": the driver's device name.
std::string DriverOf(const std::string& kernelName) {
  // With no backslash, find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is
  // kept. Trailing digits are then dropped, which leaves an all-digit name empty.
  std::string name = kernelName.substr(kernelName.find_last_of('\\') + 1);
  while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
  return name;
}

}  // namespace

std::string DefaultComDevicePath(int portNumber) { return "COM" + std::to_string(portNumber); }

// COMn opens as COMn here, so there is no mapping to explain.
std::string DefaultComMappingNote(int) { return std::string(); }

std::string ComDeviceProblem(const std::string& device) {
  if (device.empty()) return std::string();
  const bool systemDevice = device.rfind("\\\\.\\", 0) == 0;
  const std::string name = systemDevice ? device.substr(4) : device;
  // A COM word passes only when its number is above zero.
  if (ComWordNumber(name) > 0) return std::string();
  // A driver may name its ports itself (\\.\CNCA0): any plain name in the device space.
  if (systemDevice && !name.empty() && name.find_first_of("\\/:") == std::string::npos)
    return std::string();
  return "'" + device + "' is no Windows serial port: name it as the device manager does " +
         "(COM3, or \\\\.\\COM3)";
}

std::string ComPortPageNote() {
  return "An empty device uses the port of the same name: COM1 for COM1 and so on.";
}

bool DevicePresent(const std::string& path) {
  if (path.empty()) return false;
  const std::string name = PortName(path);
  if (Win32DevicePath(name) != name) {
    wchar_t target[1024];
    // The target text is not used: a nonzero return, meaning the name is defined, is all that
    // counts.
    return QueryDosDeviceW(win::Wide(name).c_str(), target, 1024) != 0;
  }
  return GetFileAttributesW(win::Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<SerialPort> ListSerialPorts() {
  std::vector<SerialPort> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return ports;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    wchar_t data[256] = {};
    // One wchar_t is held back and the buffer starts zeroed, so the data stays terminated even
    // when the stored string lacks a terminator.
    DWORD dataBytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG r = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data), &dataBytes);
    if (r == ERROR_NO_MORE_ITEMS) break;
    // Values that fail to read, such as ones too long for the buffers, and values that are not
    // strings are skipped without ending the loop.
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    SerialPort port;
    // The value's data is the COM name. Its name is the kernel device name, from which the driver
    // is taken.
    port.devicePath = PortName(win::Narrow(data));
    port.driver = DriverOf(win::Narrow(std::wstring(name, nameLength)));
    if (!port.devicePath.empty()) ports.push_back(port);
  }
  RegCloseKey(key);
  // Sorting with SerialNameLess makes the order independent of the registry's enumeration order.
  std::sort(ports.begin(), ports.end(), [](const SerialPort& a, const SerialPort& b) {
    return SerialNameLess(a.devicePath, b.devicePath);
  });
  return ports;
}

const SerialPort* FindSerialPort(const std::vector<SerialPort>& ports, const std::string& path) {
  if (path.empty()) return nullptr;
  const std::string name = PortName(path);
  // Both sides are normalized names, so \\.\com3 finds COM3. The returned pointer points into the
  // caller's vector and stays valid while that vector is unchanged.
  for (const SerialPort& p : ports)
    if (p.devicePath == name) return &p;
  return nullptr;
}

std::string DescribeDevice(const std::string& path, const std::vector<SerialPort>& ports) {
  if (const SerialPort* port = FindSerialPort(ports, path)) {
    const std::string what = port->Description();
    // A listed port without a description is still called a serial port. An unlisted one is
    // described by whether it is present.
    return what.empty() ? "serial port" : what;
  }
  return DevicePresent(path) ? "serial port" : "not present";
}

// Windows has no descriptor to wait on: the list is read again whenever it is shown.
struct SerialPortWatch::Impl {};

SerialPortWatch::SerialPortWatch() : impl_(new Impl) {}
SerialPortWatch::~SerialPortWatch() { delete impl_; }
// With no descriptor, and Changed always false, the watch never signals a change.
int SerialPortWatch::fd() const { return -1; }
bool SerialPortWatch::Changed() { return false; }

}  // namespace vexlor
