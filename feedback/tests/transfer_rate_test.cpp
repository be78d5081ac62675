#include "feedback/transfer_rate.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

// Blocks of 512 bytes every 50 ms: 10240 B/s.
TEST(TransferRate, SaysNothingUntilAFewBlocksAndSomeTimeHavePassed) {
  TransferRate r;
  r.Start(1000, 2048, 512);
  EXPECT_FALSE(r.Ready());
  EXPECT_EQ(r.SecondsLeft(), -1);
  r.Update(1100, 2);  // two blocks: too few
  EXPECT_FALSE(r.Ready());
  r.Update(1150, 3);  // three blocks in 150 ms: too short to judge
  EXPECT_FALSE(r.Ready());
  r.Update(1200, 4);
  ASSERT_TRUE(r.Ready());
  EXPECT_DOUBLE_EQ(r.BytesPerSecond(), 10240.0);
  // 2044 blocks of 512 bytes at 10240 B/s.
  EXPECT_EQ(r.SecondsLeft(), 102);
  EXPECT_EQ(r.doneBytes(), 4 * 512);
  EXPECT_EQ(r.totalBytes(), 2048 * 512);
}

TEST(TransferRate, FollowsTheRecentSpeedAfterASlowStart) {
  TransferRate r;
  r.Start(0, 10000, 1024);
  uint32_t now = 0;
  int64_t done = 0;
  // Ten seconds at one block a second, then ten at ten blocks a second.
  for (int i = 0; i < 10; ++i) r.Update(now += 1000, ++done);
  EXPECT_NEAR(r.BytesPerSecond(), 1024.0, 1.0);
  for (int i = 0; i < 100; ++i) r.Update(now += 100, ++done);
  EXPECT_NEAR(r.BytesPerSecond(), 10240.0, 10240.0 * 0.1);
}

TEST(TransferRate, CountsAcrossTheWrapOfTheTick) {
  TransferRate r;
  r.Start(0xFFFFFF00u, 100, 512, 10);  // starts at block 10
  r.Update(0xFFFFFF00u + 500, 15);     // wraps past zero
  ASSERT_TRUE(r.Ready());
  EXPECT_DOUBLE_EQ(r.BytesPerSecond(), 5 * 512 / 0.5);
  EXPECT_EQ(r.SecondsLeft(), 9);  // 85 blocks at 10 blocks a second, rounded
}

TEST(TransferRate, FiguresAsAPersonReadsThem) {
  EXPECT_EQ(FormatRate(812), "812 B/s");
  EXPECT_EQ(FormatRate(41.8 * 1024), "41.8 KiB/s");
  EXPECT_EQ(FormatRate(1.2 * 1024 * 1024), "1.20 MiB/s");
  EXPECT_EQ(FormatBytes(1024 * 1024), "1.00 MiB");
  EXPECT_EQ(FormatBytes(33280), "32.5 KiB");
  EXPECT_EQ(FormatDuration(46), "0:46");
  EXPECT_EQ(FormatDuration(723), "12:03");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
}

}  // namespace
}  // namespace vexlor
