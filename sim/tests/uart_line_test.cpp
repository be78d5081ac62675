#include "sim/uart_line.h"

#include <gtest/gtest.h>

namespace vexlor::sim {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes All() {
  Bytes b(256);
  for (int i = 0; i < 256; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return b;
}

TEST(UartLine, EqualOrCloseRatesPassBytesUnchanged) {
  Bytes all = All();
  EXPECT_EQ(ReceiveAtRate(all.data(), all.size(), 115200, 115200), all);
  // A UART tolerates a couple of percent between the two clocks.
  EXPECT_EQ(ReceiveAtRate(all.data(), all.size(), 115200, 113000), all);
  EXPECT_EQ(ReceiveAtRate(all.data(), all.size(), 9600, 9750), all);
}

TEST(UartLine, NoSingleByteSurvivesARateTwiceOrHalfTheReceivers) {
  for (auto [tx, rx] : {std::pair{19200u, 9600u}, std::pair{9600u, 19200u},
                        std::pair{38400u, 9600u}, std::pair{115200u, 57600u}}) {
    for (int v = 0; v < 256; ++v) {
      uint8_t b = static_cast<uint8_t>(v);
      EXPECT_NE(ReceiveAtRate(&b, 1, tx, rx), Bytes{b}) << tx << "->" << rx << " byte " << v;
    }
  }
}

TEST(UartLine, KnownGarbage) {
  // 0x00 at twice the receiver's rate: the receiver sees a longer low start, then the
  // stop bit and the idle line in the upper data bits.
  uint8_t zero = 0x00;
  EXPECT_EQ(ReceiveAtRate(&zero, 1, 19200, 9600), Bytes{0xF8});
  // Sent at half the receiver's rate each sender bit lasts two receiver bits: 0x0F reads
  // as two bytes, 0xF0 keeps the line low through the stop sample (a framing error).
  uint8_t f = 0x0F;
  EXPECT_EQ(ReceiveAtRate(&f, 1, 9600, 19200), (Bytes{0xFE, 0x80}));
  uint8_t f0 = 0xF0;
  EXPECT_TRUE(ReceiveAtRate(&f0, 1, 9600, 19200).empty());
  EXPECT_TRUE(ReceiveAtRate(&f0, 1, 9600, 0).empty());
  EXPECT_TRUE(ReceiveAtRate(&f0, 1, 0, 9600).empty());
}

TEST(UartLine, ByteTime) {
  EXPECT_DOUBLE_EQ(ByteTimeUs(10000), 1000.0);
  EXPECT_DOUBLE_EQ(ByteTimeUs(0), 0.0);
}

}  // namespace
}  // namespace vexlor::sim
