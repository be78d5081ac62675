/*
 * Tests that TestClock moves only on SleepMs or AdvanceUs, that its 32-bit millisecond tick wraps,
 * and that long sleeps cost no real time. Also checks RealClock across a short real sleep.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace vexlor {
namespace {

TEST(TestClock, MovesOnlyWhenSleptOrAdvanced) {
  // The calendar starts at second 1000 and the tick at 500 ms. A 1500 ms sleep gives tick 2000 and
  // calendar 1001, with 500 ms in Now().
  TestClock clock(1000, 500);
  EXPECT_EQ(clock.TickMs(), 500u);
  EXPECT_EQ(clock.CalendarSeconds(), 1000);
  EXPECT_EQ(clock.TickMs(), 500u);  // reading does not move it
  clock.SleepMs(1500);
  EXPECT_EQ(clock.TickMs(), 2000u);
  EXPECT_EQ(clock.CalendarSeconds(), 1001);
  EXPECT_EQ(clock.Now().milliseconds, 500);
  clock.AdvanceUs(999);  // below a millisecond: the tick does not move yet
  EXPECT_EQ(clock.TickMs(), 2000u);
  clock.AdvanceUs(1);
  EXPECT_EQ(clock.TickMs(), 2001u);
  EXPECT_EQ(clock.ElapsedUs(), 1501000);
}

TEST(TestClock, TickWrapsAt32Bits) {
  TestClock clock;
  clock.SetTick(0xFFFFFFF0u);
  EXPECT_EQ(clock.TickMs(), 0xFFFFFFF0u);
  // 0xFFFFFFF0 plus 0x20 is 0x100000010, which wraps to 0x10 in 32 bits.
  clock.SleepMs(0x20);
  EXPECT_EQ(clock.TickMs(), 0x10u);
}

TEST(TestClock, LongWaitsTakeNoRealTime) {
  TestClock clock(0);
  clock.SleepMs(514000);  // an erase time-out
  EXPECT_EQ(clock.CalendarSeconds(), 514);
}

TEST(TestClock, LocalDateIsUtc) {
  TestClock clock;
  std::tm d = clock.LocalDate(1260230400);  // 2009-12-08 00:00:00 UTC
  EXPECT_EQ(d.tm_year, 109);
  EXPECT_EQ(d.tm_mon, 11);
  EXPECT_EQ(d.tm_mday, 8);
  EXPECT_EQ(d.tm_hour, 0);
}

TEST(RealClock, AdvancesAcrossASleep) {
  RealClock clock;
  uint32_t t0 = clock.TickMs();
  int64_t s0 = clock.CalendarSeconds();
  clock.SleepMs(20);
  // The difference is taken as uint32_t, so it stays right even if the real tick wraps between the
  // two readings.
  EXPECT_GE(static_cast<uint32_t>(clock.TickMs() - t0), 20u);
  EXPECT_GE(clock.CalendarSeconds(), s0);
  WallTime now = clock.Now();
  EXPECT_GE(now.milliseconds, 0);
  EXPECT_LT(now.milliseconds, 1000);
}

}  // namespace
}  // namespace vexlor
