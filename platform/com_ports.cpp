/*
 * Maps COM numbers to device paths through the Ports section of Customize.ini in the program
 * folder, falling back to the platform default. It also turns command-line words and udev facts
 * into port numbers and SerialPort entries, with Description and SerialNameLess for display and
 * order.
 */
#include "platform/com_ports.h"

#include "platform/ini_file.h"
#include "platform/stored_path.h"

namespace vexlor {

namespace {

std::string MappedPath(const std::string& programDir, int portNumber) {
  const std::string key = "COM" + std::to_string(portNumber);
  // An absent key reads as the empty default, which ComDevicePath and ComPortMapped both take as
  // no mapping.
  return ini::GetString(programDir + "Customize.ini", "Ports", key, "", kMaxStoredPath);
}

}  // namespace

int ComWordNumber(const std::string& word) {
  if (word.size() < 4) return 0;
  for (size_t i = 0; i < 3; ++i)
    if ((word[i] | 0x20) != "com"[i]) return 0;
  const std::string digits = word.substr(3);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  // A leading zero or too many digits is no name the system gives a port.
  if (digits[0] == '0' || digits.size() > 3) return -1;
  const int n = std::stoi(digits);
  return n <= kMaxComPort ? n : -1;
}

std::string ComDevicePath(const std::string& programDir, int portNumber) {
  std::string path = MappedPath(programDir, portNumber);
  if (!path.empty()) return path;
  return DefaultComDevicePath(portNumber);
}

bool ComPortMapped(const std::string& programDir, int portNumber) {
  return !MappedPath(programDir, portNumber).empty();
}

bool SetComDevicePath(const std::string& programDir, int portNumber, const std::string& device,
                      std::string* reason) {
  return ini::WriteString(programDir + "Customize.ini", "Ports",
                          "COM" + std::to_string(portNumber), device, reason);
}

std::string SerialPort::Description() const {
  std::string text;
  auto add = [&text](const std::string& part, const char* separator) {
    if (part.empty()) return;
    if (!text.empty()) text += separator;
    text += part;
  };
  add(vendor, " ");
  add(product, " ");
  // Only non-empty parts are added. Vendor "FTDI", product "FT232R" and serial "A1" give "FTDI
  // FT232R, serial A1".
  if (!serial.empty()) add("serial " + serial, ", ");
  if (!vendorId.empty()) add("(" + vendorId + ":" + productId + ")", " ");
  // The UART and driver names are used only when no USB identity gave any text.
  if (text.empty() && !uart.empty()) text = "built-in " + uart + " UART";
  if (text.empty() && !driver.empty()) text = driver;
  return text;
}

bool SerialNameLess(const std::string& a, const std::string& b) {
  // da is the length of the name without its trailing digits: "ttyS10" gives 4. An all-digit name
  // gives npos + 1, which wraps to 0.
  const size_t da = a.find_last_not_of("0123456789") + 1;
  const size_t db = b.find_last_not_of("0123456789") + 1;
  if (const int byStem = a.compare(0, da, b, 0, db); byStem != 0) return byStem < 0;
  const std::string na = a.substr(da), nb = b.substr(db);
  // Numbers compare by length first, so ttyS2 sorts before ttyS10. Numbers of equal length compare
  // as text.
  return na.size() != nb.size() ? na.size() < nb.size() : na < nb;
}

namespace {

// The UART kinds of the kernel's serial core (its PORT_ numbers) a person may recognise.
std::string UartName(const std::string& type) {
  static const char* const kNames[] = {"",      "8250",   "16450",   "16550", "16550A",
                                       "Cirrus", "16650", "16650V2", "16750", "Startech",
                                       "16C950", "16654", "16850",   "RSA",   "NS16550A"};
  if (type.empty() || type.find_first_not_of("0123456789") != std::string::npos ||
      type.size() > 3)
    return "";
  const int n = std::stoi(type);
  if (n > 0 && n < static_cast<int>(sizeof kNames / sizeof kNames[0])) return kNames[n];
  // A positive type beyond the table still names a UART, shown only as "serial".
  return n > 0 ? "serial" : "";
}

}  // namespace

bool JudgeTty(const TtyFacts& facts, SerialPort* port) {
  if (facts.devicePath.empty() || !facts.hasParent) return false;
  // serial_core ports say which UART they found; every ttyS node exists whether or not
  // there is one.
  if (facts.uartType == "0") return false;
  SerialPort p;
  p.devicePath = facts.devicePath;
  p.driver = facts.driver;
  p.uart = UartName(facts.uartType);
  for (const std::string& link : facts.links) {
    if (link.rfind("/dev/serial/by-id/", 0) == 0) {
      p.byIdPath = link;
      break;
    }
  }
  if (facts.usb) {
    p.vendorId = facts.vendorId;
    p.productId = facts.productId;
    p.vendor = facts.vendor;
    p.product = facts.product;
    p.serial = facts.serial;
  }
  *port = p;
  return true;
}

}  // namespace vexlor
