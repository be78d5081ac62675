#include "platform/com_ports.h"

#include <libudev.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/ini_file.h"
#include "platform/stored_path.h"

namespace vexlor {

namespace {

std::string MappedPath(const std::string& programDir, int portNumber) {
  const std::string key = "COM" + std::to_string(portNumber);
  return ini::GetString(programDir + "Customize.ini", "Ports", key, "", kMaxStoredPath);
}

}  // namespace

std::string ComDevicePath(const std::string& programDir, int portNumber) {
  std::string path = MappedPath(programDir, portNumber);
  if (!path.empty()) return path;
  return "/dev/ttyS" + std::to_string(portNumber - 1);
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
  if (!serial.empty()) add("serial " + serial, ", ");
  if (!vendorId.empty()) add("(" + vendorId + ":" + productId + ")", " ");
  if (text.empty() && !uart.empty()) text = "built-in " + uart + " UART";
  if (text.empty() && !driver.empty()) text = driver;
  return text;
}

bool SerialNameLess(const std::string& a, const std::string& b) {
  const size_t da = a.find_last_not_of("0123456789") + 1;
  const size_t db = b.find_last_not_of("0123456789") + 1;
  if (const int byStem = a.compare(0, da, b, 0, db); byStem != 0) return byStem < 0;
  const std::string na = a.substr(da), nb = b.substr(db);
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

namespace {

std::string Text(const char* value) { return value ? value : ""; }

TtyFacts FactsOf(udev_device* device) {
  TtyFacts f;
  f.devicePath = Text(udev_device_get_devnode(device));
  udev_device* parent = udev_device_get_parent(device);
  f.hasParent = parent != nullptr;
  if (parent) f.driver = Text(udev_device_get_driver(parent));
  f.uartType = Text(udev_device_get_sysattr_value(device, "type"));
  for (udev_list_entry* e = udev_device_get_devlinks_list_entry(device); e;
       e = udev_list_entry_get_next(e))
    f.links.push_back(Text(udev_list_entry_get_name(e)));
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb",
                                                                       "usb_device")) {
    f.usb = true;
    f.vendorId = Text(udev_device_get_sysattr_value(usb, "idVendor"));
    f.productId = Text(udev_device_get_sysattr_value(usb, "idProduct"));
    f.vendor = Text(udev_device_get_sysattr_value(usb, "manufacturer"));
    f.product = Text(udev_device_get_sysattr_value(usb, "product"));
    f.serial = Text(udev_device_get_sysattr_value(usb, "serial"));
  }
  return f;
}

}  // namespace

std::vector<SerialPort> ListSerialPorts() {
  std::vector<SerialPort> ports;
  udev* u = udev_new();
  if (!u) return ports;
  if (udev_enumerate* e = udev_enumerate_new(u)) {
    udev_enumerate_add_match_subsystem(e, "tty");
    udev_enumerate_scan_devices(e);
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(e); entry;
         entry = udev_list_entry_get_next(entry)) {
      udev_device* device = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
      if (!device) continue;
      SerialPort port;
      if (JudgeTty(FactsOf(device), &port)) ports.push_back(port);
      udev_device_unref(device);
    }
    udev_enumerate_unref(e);
  }
  udev_unref(u);
  std::sort(ports.begin(), ports.end(), [](const SerialPort& a, const SerialPort& b) {
    return SerialNameLess(a.devicePath, b.devicePath);
  });
  return ports;
}

const SerialPort* FindSerialPort(const std::vector<SerialPort>& ports, const std::string& path) {
  if (path.empty()) return nullptr;
  for (const SerialPort& p : ports)
    if (p.devicePath == path || p.byIdPath == path) return &p;
  // Another link to one of them (a by-path name, a symlink of the user's own).
  char resolved[4096];
  if (realpath(path.c_str(), resolved) == nullptr) return nullptr;
  for (const SerialPort& p : ports)
    if (p.devicePath == resolved) return &p;
  return nullptr;
}

std::string DescribeDevice(const std::string& path, const std::vector<SerialPort>& ports) {
  if (const SerialPort* port = FindSerialPort(ports, path)) {
    const std::string what = port->Description();
    return what.empty() ? "serial port" : what;
  }
  char resolved[4096];
  const std::string real = realpath(path.c_str(), resolved) ? resolved : path;
  if (real.rfind("/dev/pts/", 0) == 0) return "pseudo-terminal";
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return "not present";
  return "no serial port";
}

struct SerialPortWatch::Impl {
  udev* u = nullptr;
  udev_monitor* monitor = nullptr;
};

SerialPortWatch::SerialPortWatch() : impl_(new Impl) {
  impl_->u = udev_new();
  if (!impl_->u) return;
  // Events from udev come after it has made the by-id links; without udev running (a
  // container) the kernel's own events are all there is.
  const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
  impl_->monitor = udev_monitor_new_from_netlink(impl_->u, source);
  if (!impl_->monitor) return;
  if (udev_monitor_filter_add_match_subsystem_devtype(impl_->monitor, "tty", nullptr) < 0 ||
      udev_monitor_enable_receiving(impl_->monitor) < 0) {
    udev_monitor_unref(impl_->monitor);
    impl_->monitor = nullptr;
  }
}

SerialPortWatch::~SerialPortWatch() {
  if (impl_->monitor) udev_monitor_unref(impl_->monitor);
  if (impl_->u) udev_unref(impl_->u);
  delete impl_;
}

int SerialPortWatch::fd() const {
  return impl_->monitor ? udev_monitor_get_fd(impl_->monitor) : -1;
}

bool SerialPortWatch::Changed() {
  if (!impl_->monitor) return false;
  bool changed = false;
  for (;;) {
    pollfd p{udev_monitor_get_fd(impl_->monitor), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    udev_device* device = udev_monitor_receive_device(impl_->monitor);
    if (!device) break;
    const std::string action = Text(udev_device_get_action(device));
    if (action == "add" || action == "remove") changed = true;
    udev_device_unref(device);
  }
  return changed;
}

}  // namespace vexlor
