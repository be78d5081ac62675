// The serial ports of a Linux machine, as udev knows them.
#include "platform/com_ports.h"

#include <libudev.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vexlor {

std::string DefaultComDevicePath(int portNumber) {
  // COM3 gives /dev/ttyS2, because ttyS nodes count from 0.
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

std::string DefaultComMappingNote(int portNumber) {
  return ", the default: COMn is /dev/ttyS{n-1} unless Customize.ini maps it, e.g. [Ports] COM" +
         std::to_string(portNumber) + "=/dev/ttyUSB0";
}

std::string ComPortPageNote() {
  // Two set lines: wrapping would break the paths at their slashes.
  return "An empty device uses the default, /dev/ttyS0 for COM1 and so on.\n"
         "Names in /dev/serial/by-id stay right whichever USB socket is used.";
}

// Any path may be a serial device here (a by-id link, a pty, an adapter not yet plugged in).
std::string ComDeviceProblem(const std::string&) { return std::string(); }

bool DevicePresent(const std::string& path) {
  struct stat st {};
  // stat follows links, so a by-id link counts only while the adapter behind it is plugged in.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

namespace {

// udev returns null for a missing value. Here it becomes an empty string, so the TtyFacts checks
// need no null tests.
std::string Text(const char* value) { return value ? value : ""; }

TtyFacts FactsOf(udev_device* device) {
  TtyFacts f;
  f.devicePath = Text(udev_device_get_devnode(device));
  // libudev ties the parent to device's lifetime, so the parent is not unreffed here. The same
  // holds for the USB ancestor below.
  udev_device* parent = udev_device_get_parent(device);
  f.hasParent = parent != nullptr;
  if (parent) f.driver = Text(udev_device_get_driver(parent));
  // The sysfs type attribute exists only for UART-driven ports. Elsewhere it is empty, which
  // JudgeTty does not reject.
  f.uartType = Text(udev_device_get_sysattr_value(device, "type"));
  for (udev_list_entry* e = udev_device_get_devlinks_list_entry(device); e;
       e = udev_list_entry_get_next(e))
    f.links.push_back(Text(udev_list_entry_get_name(e)));
  // Walks up to the USB device node itself, which holds the vendor and product attributes.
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
  // Without a udev context the list is empty, and no error is reported.
  if (!u) return ports;
  if (udev_enumerate* e = udev_enumerate_new(u)) {
    udev_enumerate_add_match_subsystem(e, "tty");
    udev_enumerate_scan_devices(e);
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(e); entry;
         entry = udev_list_entry_get_next(entry)) {
      // Each entry names a sysfs path. A device that vanished since the scan is skipped.
      udev_device* device = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
      if (!device) continue;
      SerialPort port;
      if (JudgeTty(FactsOf(device), &port)) ports.push_back(port);
      // The facts are copied out as strings, so the device can be released at once.
      udev_device_unref(device);
    }
    udev_enumerate_unref(e);
  }
  udev_unref(u);
  // Sorted here so that callers get the SerialNameLess order whatever order udev enumerates in.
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
  // realpath fails for a path that does not exist, so a dangling link finds no port.
  if (realpath(path.c_str(), resolved) == nullptr) return nullptr;
  for (const SerialPort& p : ports)
    if (p.devicePath == resolved) return &p;
  return nullptr;
}

std::string DescribeDevice(const std::string& path, const std::vector<SerialPort>& ports) {
  if (const SerialPort* port = FindSerialPort(ports, path)) {
    const std::string what = port->Description();
    // A port whose Description is empty (no identity, UART or driver) is still named generically.
    return what.empty() ? "serial port" : what;
  }
  char resolved[4096];
  const std::string real = realpath(path.c_str(), resolved) ? resolved : path;
  if (real.rfind("/dev/pts/", 0) == 0) return "pseudo-terminal";
  struct stat st {};
  // Something exists but is neither a listed port nor a pty, such as a ttyS node JudgeTty dropped
  // for having no UART.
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
  // The monitor is released before the udev context it was made from.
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
    // The zero timeout drains only the events already queued and never blocks.
    if (::poll(&p, 1, 0) <= 0) break;
    udev_device* device = udev_monitor_receive_device(impl_->monitor);
    if (!device) break;
    const std::string action = Text(udev_device_get_action(device));
    // Other actions, such as change or bind, leave the port list as it is.
    if (action == "add" || action == "remove") changed = true;
    udev_device_unref(device);
  }
  return changed;
}

}  // namespace vexlor
