// COM port numbers to device paths: section "Ports", key "COMn" of Customize.ini
// (COM1=/dev/ttyUSB0); without an entry COMn is /dev/ttyS{n-1} on Linux and the port
// COMn itself on Windows. And the serial ports this machine has (as udev knows them on
// Linux, as the device manager does on Windows), with the names and identity a person
// picks by.
#pragma once

#include <string>
#include <vector>

namespace vexlor {

// The highest COM number a port can have: Windows numbers them up to COM256, and USB
// adapters there usually get numbers above 8.
constexpr int kMaxComPort = 256;

// The number in a port word of the command line: "com12" (any case) gives 12. 0 for a
// word that is not "com" and digits; a number outside 1..kMaxComPort (com0, com012,
// com999) gives -1, so it is refused rather than taken for another port.
int ComWordNumber(const std::string& word);

std::string ComDevicePath(const std::string& programDir, int portNumber);
// What COMn is without an entry: /dev/ttyS{n-1}; COMn itself on Windows.
std::string DefaultComDevicePath(int portNumber);
// After "COMn = DEVICE" of an unmapped port that never answered: how the default came
// about and how to map another device; empty where COMn is the port itself (Windows).
std::string DefaultComMappingNote(int portNumber);
// The COM PORT page's note under the table: what an empty device means.
std::string ComPortPageNote();
// Whether a device path names something present now (an adapter may be plugged in later).
bool DevicePresent(const std::string& path);
// Whether Customize.ini names a device for COMn (else it is the default).
bool ComPortMapped(const std::string& programDir, int portNumber);
// Why a device cannot stand for a COM port on this system, for a person; "" when it can
// (an empty device too: it removes the mapping). On Windows only a port the system names
// will open: COMn or \\.\NAME, never a Linux device path or a file.
std::string ComDeviceProblem(const std::string& device);
// Writes the mapping of COMn (an empty path removes the choice, falling back to the
// default). False, with why in *reason, when Customize.ini was not written.
bool SetComDevicePath(const std::string& programDir, int portNumber, const std::string& device,
                      std::string* reason = nullptr);

// A serial port present on this machine.
struct SerialPort {
  std::string devicePath;  // "/dev/ttyUSB0"
  std::string byIdPath;    // "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0"
  std::string driver;      // "ftdi_sio", "serial8250"
  std::string uart;        // the UART of a built-in port as its driver names it: "16550A"
  // USB adapters only.
  std::string vendorId, productId;  // "0403", "6001"
  std::string vendor, product, serial;

  // "FTDI FT232R USB UART, serial A12345 (0403:6001)"; "built-in 16550A UART" for a port on
  // the board; else its driver.
  std::string Description() const;
};

// What udev says about one tty device; the parts ListSerialPorts judges by.
struct TtyFacts {
  std::string devicePath;
  bool hasParent = false;     // a device behind it (virtual consoles and ptys have none)
  std::string driver;
  std::string uartType;       // sysfs "type" of a UART-driven port; "0" is no UART
  std::vector<std::string> links;  // the device's symlinks
  bool usb = false;
  std::string vendorId, productId, vendor, product, serial;
};

// The port a tty device is, or false for one that is no serial port a board can be
// on: a virtual terminal, or an on-board ttyS node whose driver found no UART.
bool JudgeTty(const TtyFacts& facts, SerialPort* port);

// Name order of device paths: by the name without its number, then by the number
// (ttyACM1, ttyS2, ttyS10, ttyUSB0).
bool SerialNameLess(const std::string& a, const std::string& b);

// Every serial port present, in name order.
std::vector<SerialPort> ListSerialPorts();

// The entry of `ports` for a path (its device or by-id name); nullptr when none.
const SerialPort* FindSerialPort(const std::vector<SerialPort>& ports, const std::string& path);

// What the device a COM number maps to is, for a person: the port's description, else
// "pseudo-terminal" (a simulated board), "no serial port" (a node with no port behind
// it) or "not present".
std::string DescribeDevice(const std::string& path, const std::vector<SerialPort>& ports);

// Watches for serial ports coming and going (an adapter plugged in or out).
class SerialPortWatch {
 public:
  SerialPortWatch();
  ~SerialPortWatch();
  SerialPortWatch(const SerialPortWatch&) = delete;
  SerialPortWatch& operator=(const SerialPortWatch&) = delete;

  // Readable when something happened; -1 when this machine cannot tell (no netlink, or
  // Windows, where the list is read again when it is shown).
  int fd() const;
  // Takes the pending events; true when a tty device was added or removed.
  bool Changed();

 private:
  struct Impl;
  Impl* impl_ = nullptr;
};

}  // namespace vexlor
