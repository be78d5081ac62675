/*
 * Checks the file-switched test aids. The timing log writes nothing without TIMETEST.TXT, and
 * otherwise files each time under a date-and-chip section with the operation's key, borrowing a
 * second when the milliseconds run backwards. CRC fault injection stays off and draws nothing
 * without CRCTEST.TXT, but fires about once in 128 draws, the same for two generators.
 */
#include "feedback/operation_log.h"

#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "platform/program_dir.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::TempDir;

TEST(LogOperationTime, NothingWithoutTheFile) {
  TempDir dir;
  TestClock clock;
  WallTime start = clock.Now();
  clock.AdvanceMs(1500);
  LogOperationTime(dir.path(), clock, start, "RZ60650", LoggedOperation::Download);
  EXPECT_FALSE(FileExists(dir.File("TIMETEST.TXT")));
}

TEST(LogOperationTime, SectionByDateAndChipValueWithBorrow) {
  TempDir dir;
  dir.Write("TIMETEST.TXT", "");
  TestClock clock;  // 2009-12-08
  WallTime start = clock.Now();
  clock.AdvanceMs(3500);
  LogOperationTime(dir.path(), clock, start, "RZ60650", LoggedOperation::Download);
  const std::string path = dir.File("TIMETEST.TXT");
  EXPECT_EQ(ini::GetString(path, "20091208 - RZ60650", "DOWNLOAD", "-"), "3.500");

  // 10.900 -> 12.100: the milliseconds borrow a second.
  TestClock later;
  later.AdvanceMs(12100);
  // Start sits two whole seconds back at 900 ms, so 2 s minus 800 ms comes out as 1 s and 200 ms.
  LogOperationTime(dir.path(), later, WallTime{later.Now().seconds - 2, 900}, "RZ60650",
                   LoggedOperation::Erase);
  EXPECT_EQ(ini::GetString(path, "20091208 - RZ60650", "ERACE", "-"), "1.200");

  // The same key again replaces its value; another chip has its own section.
  start = clock.Now();
  clock.AdvanceMs(45);
  LogOperationTime(dir.path(), clock, start, "RZ60650", LoggedOperation::Download);
  LogOperationTime(dir.path(), clock, start, "RZ60320", LoggedOperation::Auto);
  EXPECT_EQ(ini::GetString(path, "20091208 - RZ60650", "DOWNLOAD", "-"), "0.045");
  EXPECT_EQ(ini::GetString(path, "20091208 - RZ60320", "AUTO", "-"), "0.045");
  EXPECT_EQ(ini::SectionNames(path).size(), 2u);
}

TEST(LogOperationTime, KeysAsStored) {
  const char* keys[] = {"DOWNLOAD", "ERACE", "BLANK", "PROGRAM", "READ", "COPY", "AUTO"};
  // Relies on the enumerators counting up from Download = 0 in this order.
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(LogKey(static_cast<LoggedOperation>(i)), keys[i]);
}

TEST(CrcFaultInjection, OffWithoutTheFileAndDrawsNothing) {
  TempDir dir;
  FaultGenerator g, fresh;
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(CrcFaultInjection(dir.path(), g));
  // Equal next draws show that the thousand calls left the generator's state as it was.
  EXPECT_EQ(g.Next(), fresh.Next());
}

TEST(CrcFaultInjection, AboutOneInOneHundredTwentyEightAndTheSameEveryRun) {
  TempDir dir;
  dir.Write("CRCTEST.TXT", "");
  FaultGenerator a, b;
  int hits = 0;
  // The 25600 draws expect 200 hits, and 150 to 250 allows for spread. The two unseeded generators
  // must agree on every draw.
  for (int i = 0; i < 128 * 200; ++i) {
    const bool x = CrcFaultInjection(dir.path(), a);
    EXPECT_EQ(x, CrcFaultInjection(dir.path(), b));
    hits += x;
  }
  EXPECT_GT(hits, 150);
  EXPECT_LT(hits, 250);
}

}  // namespace
}  // namespace vexlor
