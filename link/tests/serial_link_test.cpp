#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/fake_serial.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::FakeSerialDevice;
using testing::QueuePeer;
using testing::TempDir;

class Link : public ::testing::Test {
 protected:
  Link() : device(clock, peer), link(device, clock, dir.path()) {}
  TempDir dir;
  TestClock clock;
  QueuePeer peer;
  FakeSerialDevice device;
  SerialLink link;
};

TEST_F(Link, PortNumbersMapToDevicePaths) {
  dir.Write("Customize.ini", "[Ports]\r\nCOM3=/dev/ttyUSB7\r\n");
  ASSERT_EQ(link.OpenPort(3, 9600), PortError::None);
  EXPECT_EQ(device.openedPath, "/dev/ttyUSB7");
  EXPECT_EQ(link.portNumber(), 3);
  EXPECT_EQ(link.baud(), 9600u);
  // Opening again closes the old handle first and uses the default path.
  ASSERT_EQ(link.OpenPort(2, 38400), PortError::None);
#ifdef _WIN32
  EXPECT_EQ(device.openedPath, "COM2");  // the port itself
#else
  EXPECT_EQ(device.openedPath, "/dev/ttyS1");
#endif
  EXPECT_EQ(device.opens, 2);
  EXPECT_EQ(device.baud, 38400u);
}

TEST_F(Link, FailedOpenLeavesTheLinkClosed) {
  ASSERT_EQ(link.OpenPort(1, 9600), PortError::None);
  device.openResult = PortError::CannotOpen;
  EXPECT_EQ(link.OpenPort(4, 9600), PortError::CannotOpen);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_EQ(link.portNumber(), 1);
}

// The link only says that a byte failed; the steps above it tell the user (their
// reports are checked with the exchanges).
TEST_F(Link, ByteFailuresAreToldToTheCaller) {
  ASSERT_EQ(link.OpenPort(1, 9600), PortError::None);
  EXPECT_TRUE(link.WriteByte(0x18));
  peer.Push({0x11});
  EXPECT_EQ(link.ReadByte(), 0x11);
  EXPECT_FALSE(link.readFailed());
  EXPECT_EQ(link.ReadByte(), 0);  // silence
  EXPECT_FALSE(link.readFailed());

  device.failWritesAfter = device.writeCalls;
  device.failReadsAfter = device.readCalls;
  EXPECT_FALSE(link.WriteByte(0x18));
  peer.Push({0x11});
  EXPECT_EQ(link.ReadByte(), 0);
  EXPECT_TRUE(link.readFailed());
}

TEST_F(Link, SilentByteCostsAtMostOneTimeOut) {
  ASSERT_EQ(link.OpenPort(1, 9600), PortError::None);
  const int64_t t0 = clock.ElapsedUs();
  EXPECT_EQ(link.ReadByte(), 0);
  EXPECT_EQ(clock.ElapsedUs() - t0, 160000);
}

TEST_F(Link, SetBaudKeepsTheOldRateOnFailure) {
  ASSERT_EQ(link.OpenPort(1, 9600), PortError::None);
  EXPECT_EQ(link.SetBaud(115200), PortError::None);
  EXPECT_EQ(link.baud(), 115200u);
  device.setBaudResult = PortError::CannotWriteSettings;
  EXPECT_EQ(link.SetBaud(230400), PortError::CannotWriteSettings);
  EXPECT_EQ(link.baud(), 115200u);
}

// The bytes heard while waiting for a boot loader are what a report names: zeros count,
// reads of every size count, and a purge of the input or a new rate starts afresh so a
// stale answer is never blamed on the board.
TEST_F(Link, HeardBytesCountSinceTheLastPurgeOrRate) {
  ASSERT_EQ(link.OpenPort(1, 9600), PortError::None);
  peer.Push({0x00, 0xF8});
  EXPECT_EQ(link.ReadByte(), 0x00);
  EXPECT_EQ(link.ReadByte(), 0xF8);
  std::vector<uint8_t> many(20, 0x80);
  peer.Push(many);
  uint8_t buf[20];
  size_t got = 0;
  ASSERT_TRUE(link.ReadBlock(buf, sizeof buf, &got));
  EXPECT_EQ(link.heardCount(), 22u);
  std::vector<uint8_t> kept = {0x00, 0xF8};
  kept.resize(SerialLink::kHeardKept, 0x80);
  EXPECT_EQ(link.heardBytes(), kept);

  link.Purge(kPurgeTxClear);  // output only: what came stays heard
  EXPECT_EQ(link.heardCount(), 22u);
  link.Purge(kPurgeRxClear);
  EXPECT_EQ(link.heardCount(), 0u);
  EXPECT_TRUE(link.heardBytes().empty());

  peer.Push({0x11});
  link.ReadByte();
  ASSERT_EQ(link.SetBaud(38400), PortError::None);
  EXPECT_EQ(link.heardCount(), 0u);
  peer.Push({0x11});
  link.ReadByte();
  ASSERT_EQ(link.OpenPort(1, 9600), PortError::None);
  EXPECT_EQ(link.heardCount(), 0u);
  EXPECT_EQ(link.devicePath(), device.openedPath);
}

TEST_F(Link, ClocksAndTheTickWrap) {
  // A 5 s limit has not expired while the difference is 5.
  const int64_t s = link.Seconds();
  clock.AdvanceMs(5999);
  EXPECT_EQ(link.ElapsedSeconds(s), 5);
  clock.AdvanceMs(1);
  EXPECT_EQ(link.ElapsedSeconds(s), 6);

  clock.SetTick(4294967000u);
  const uint32_t start = link.TickMs();
  clock.AdvanceMs(496);
  EXPECT_EQ(link.TickMs(), 200u);
  EXPECT_EQ(link.ElapsedMilliseconds(start), 200u);
}

}  // namespace
}  // namespace vexlor
