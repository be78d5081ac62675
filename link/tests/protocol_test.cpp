/*
 * Checks the wire helpers against fixed byte patterns: the frame layout and its sum, the
 * acknowledgement rule, known CRC values and the rule that data followed by its own CRC checks to
 * zero, the byte order, and the tick-wrap rule.
 */
#include "link/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/serial_link.h"

namespace vexlor {
namespace {

TEST(LoaderFrame, ArgumentsBigEndianThenSum) {
  const std::array<uint8_t, 10> load = {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x20};
  EXPECT_EQ(LoaderFrame(0x00, 0x00100000, 0x1000), load);
  const std::array<uint8_t, 10> run = {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0x40};
  EXPECT_EQ(LoaderFrame(0x40, 0, 0), run);
  // The sum keeps its low byte only.
  const auto big = LoaderFrame(0x20, 0xFFFFFFFF, 0x01020304);
  // 0xFFFFFFFF contributes four 0xFF bytes; the cast drops the carry, as the frame's single sum
  // byte does.
  EXPECT_EQ(big[9], static_cast<uint8_t>(0x20 + 4 * 0xFF + 1 + 2 + 3 + 4));
}

TEST(StatusFor, HighNibbleAndOne) {
  EXPECT_EQ(StatusFor(0x18), 0x11);
  EXPECT_EQ(StatusFor(0x00), 0x01);
  EXPECT_EQ(StatusFor(0x20), 0x21);
  EXPECT_EQ(StatusFor(0x30), 0x31);
}

TEST(BlockCrc, KnownValuesAndSelfCheck) {
  EXPECT_EQ(BlockCrc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);
  EXPECT_EQ(BlockCrc(reinterpret_cast<const uint8_t*>("abc"), 3), 0x9DD6);
  std::vector<uint8_t> ff(512, 0xFF);
  EXPECT_EQ(BlockCrc(ff.data(), ff.size()), 0x7FA1);
  EXPECT_EQ(BlockCrc(nullptr, 0), 0);
  // Appended high byte first, the check over data and CRC together is 0.
  ff.push_back(0x7F);
  ff.push_back(0xA1);
  EXPECT_EQ(BlockCrc(ff.data(), ff.size()), 0);
  ff[100] ^= 0x01;
  EXPECT_NE(BlockCrc(ff.data(), ff.size()), 0);
}

TEST(PutLittleEndian, LowByteFirst) {
  uint8_t out[4];
  PutLittleEndian(out, 0x0003E000);
  const uint8_t expected[4] = {0x00, 0xE0, 0x03, 0x00};
  EXPECT_EQ(std::memcmp(out, expected, 4), 0);
}

TEST(ElapsedTicks, WrapCountsFromTheWrap) {
  EXPECT_EQ(ElapsedTicks(1000, 1500), 500u);
  // The start sits just below the wrap, so only the 200 ticks after zero count.
  EXPECT_EQ(ElapsedTicks(4294967000u, 200), 200u);
  EXPECT_EQ(ElapsedTicks(7, 7), 0u);
}

}  // namespace
}  // namespace vexlor
