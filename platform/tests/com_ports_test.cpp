/*
 * Tests serial port listing. JudgeTty decides from TtyFacts which ttys count as ports and how each
 * is described. SerialNameLess orders names, FindSerialPort looks a port up by any of its names,
 * and DescribeDevice gives text for any path. The real list of this machine is checked as well.
 */
#include "platform/com_ports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

TEST(ComPorts, OnlyRealPortsAreListedWithTheirStableNameAndIdentity) {
  TtyFacts console;
  console.devicePath = "/dev/tty3";  // a virtual terminal: nothing behind it
  TtyFacts noUart;
  noUart.devicePath = "/dev/ttyS7";
  noUart.hasParent = true;
  noUart.driver = "serial8250";
  noUart.uartType = "0";
  // The copy differs from noUart only in path and uartType, so uartType alone decides between
  // rejection and a built-in UART description.
  TtyFacts uart = noUart;
  uart.devicePath = "/dev/ttyS0";
  uart.uartType = "4";
  TtyFacts adapter;
  adapter.devicePath = "/dev/ttyUSB0";
  adapter.hasParent = true;
  adapter.driver = "ftdi_sio";
  adapter.links = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
                   "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0"};
  adapter.usb = true;
  adapter.vendorId = "0403";
  adapter.productId = "6001";
  adapter.vendor = "FTDI";
  adapter.product = "FT232R USB UART";
  adapter.serial = "A12345";

  SerialPort port;
  EXPECT_FALSE(JudgeTty(console, &port));
  EXPECT_FALSE(JudgeTty(noUart, &port));
  ASSERT_TRUE(JudgeTty(uart, &port));
  EXPECT_EQ(port.devicePath, "/dev/ttyS0");
  // A built-in port has no by-id link, so byIdPath stays empty.
  EXPECT_EQ(port.byIdPath, "");
  EXPECT_EQ(port.Description(), "built-in 16550A UART");
  ASSERT_TRUE(JudgeTty(adapter, &port));
  // Of the two links, the by-id one is taken as the stable name, not the by-path one.
  EXPECT_EQ(port.byIdPath, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
  EXPECT_EQ(port.Description(), "FTDI FT232R USB UART, serial A12345 (0403:6001)");
  // A USB modem that tells no serial number.
  adapter.serial.clear();
  adapter.vendor.clear();
  ASSERT_TRUE(JudgeTty(adapter, &port));
  // With vendor and serial empty, the description keeps only the product and the vendor:product
  // ids.
  EXPECT_EQ(port.Description(), "FT232R USB UART (0403:6001)");
}

TEST(ComPorts, ThisMachinesListHoldsDeviceNodesInNameOrder) {
  const std::vector<SerialPort> ports = ListSerialPorts();
  for (size_t i = 0; i < ports.size(); ++i) {
    const std::string& path = ports[i].devicePath;
    struct stat st {};
    // ASSERT ends the test at a node that cannot be stat'ed, since the checks after it would have
    // nothing to look at.
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << path;
    EXPECT_NE(path, "/dev/ptmx");
    EXPECT_NE(path, "/dev/tty");
    EXPECT_NE(path, "/dev/console");
    if (i > 0) {
      EXPECT_TRUE(SerialNameLess(ports[i - 1].devicePath, path)) << path;
    }
  }
  SerialPortWatch watch;
  EXPECT_FALSE(watch.Changed());  // nothing was plugged in meanwhile
}

TEST(ComPorts, NamesSortByTheirNumbersWithinAKind) {
  std::vector<std::string> names = {"/dev/ttyUSB0", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyACM1",
                                    "/dev/ttyS"};
  // Numbers compare by value within a kind, so ttyS2 precedes ttyS10 and a bare ttyS comes first.
  // Different kinds keep plain text order.
  std::sort(names.begin(), names.end(), SerialNameLess);
  EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyS", "/dev/ttyS2",
                                             "/dev/ttyS10", "/dev/ttyUSB0"}));
}

TEST(ComPorts, APortIsFoundByAnyOfItsNames) {
  testing::TempDir dir;
  const std::string node = dir.Write("ttyUSB3", "");
  // The symlink stands for a user's own name for a port, and the lookup is expected to resolve it
  // to the same node.
  ASSERT_EQ(symlink(node.c_str(), dir.File("my-board").c_str()), 0);
  std::vector<SerialPort> ports(2);
  ports[0].devicePath = "/dev/ttyS0";
  ports[1].devicePath = node;
  ports[1].byIdPath = "/dev/serial/by-id/usb-x";
  EXPECT_EQ(FindSerialPort(ports, node), &ports[1]);
  EXPECT_EQ(FindSerialPort(ports, "/dev/serial/by-id/usb-x"), &ports[1]);
  EXPECT_EQ(FindSerialPort(ports, dir.File("my-board")), &ports[1]);
  EXPECT_EQ(FindSerialPort(ports, "/dev/ttyS9"), nullptr);
  EXPECT_EQ(FindSerialPort(ports, ""), nullptr);

  // What each name is, for the window.
  ports[1].vendor = "FTDI";
  EXPECT_EQ(DescribeDevice(dir.File("my-board"), ports), "FTDI");
  // An existing file that is no port, a missing path and a /dev/pts name each get their own text.
  EXPECT_EQ(DescribeDevice(dir.Write("ttyS9", ""), ports), "no serial port");
  EXPECT_EQ(DescribeDevice(dir.File("ttyS10"), ports), "not present");
  EXPECT_EQ(DescribeDevice("/dev/pts/0", ports), "pseudo-terminal");
}

}  // namespace
}  // namespace vexlor
