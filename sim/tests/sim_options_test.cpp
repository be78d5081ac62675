// The command line: every option reaches the board, bad ones are refused with status 2.
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace vexlor::sim {
namespace {

// Three chip sections with CRLF line ends. RZ60650 pairs three Clock labels with three Baud rates
// and has a Baud2 list. RZ60120 has no Baud2. HALF has no FlashSize.
constexpr const char* kChipdef =
    "[RZ60650]\r\nDownloadFile=k.bin\r\nLoadAddress=0\r\nStartAddress=0\r\nEndAddress=FFFFF\r\n"
    "FlashSize=100000\r\nClock=10MHz,12.5MHz,16MHz\r\nBaud=9600,19200,38400\r\n"
    "Baud2=115200,230400,250000\r\n"
    "[RZ60120]\r\nDownloadFile=k.bin\r\nLoadAddress=0\r\nStartAddress=0\r\nEndAddress=FFFFF\r\n"
    "FlashSize=100000\r\nClock=10MHz,20MHz\r\nBaud=9600,19200\r\n"
    "[HALF]\r\nDownloadFile=k.bin\r\nLoadAddress=0\r\nStartAddress=0\r\nEndAddress=FFFFF\r\n"
    "Clock=10MHz\r\nBaud=9600\r\n";

TEST(SimOptions, EveryOptionReachesTheBoard) {
  vexlor::testing::TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  SimOptions o;
  std::string error;
  // The cases cover the chip given in lower case, the --dump=value form, and --load addresses
  // written as hex with and without 0x. --no-reset-answer is expected to come out as
  // bootLoaderSilent below.
  ASSERT_EQ(ParseSimOptions({"--chip", "rz60650", "--chipdef", chipdef, "--crystal", "2",
                             "--dump=/tmp/x.bin", "--fill", "0x5A", "--load", "a.bin@1F000",
                             "--load", "b@0x10", "--erase-seconds", "0.5",
                             "--corrupt-read-every", "3", "--crc-error-every", "4",
                             "--verify-fail", "0x1234", "--stuck", "2A0F6", "--silent-after", "5",
                             "--hangup-after", "6", "--no-reset-answer", "--pace", "--stats",
                             "--latency-ms", "16", "--reset-on-open"},
                            &o, &error),
            0)
      << error;
  // The chip name is stored upper-cased, so "rz60650" is matched against the [RZ60650] section.
  EXPECT_EQ(o.chip, "RZ60650");
  EXPECT_EQ(o.dumpPath, "/tmp/x.bin");
  ASSERT_EQ(o.loads.size(), 2u);
  EXPECT_EQ(o.loads[0].path, "a.bin");
  EXPECT_EQ(o.loads[0].address, 0x1F000u);
  EXPECT_EQ(o.loads[1].address, 0x10u);
  EXPECT_TRUE(o.stats);
  EXPECT_EQ(o.latencyMs, 16);
  EXPECT_TRUE(o.resetOnOpen);

  BoardConfig c;
  // Crystal index 2 picks the third Baud entry, 38400, and the Baud2 list becomes the kernel
  // rates. Seconds become microseconds: 0.5 s is 500000.
  ASSERT_EQ(MakeBoardConfig(o, chipdef, &c, &error), 0) << error;
  EXPECT_EQ(c.chip, "RZ60650");
  EXPECT_EQ(c.bootRate, 38400u);
  EXPECT_EQ(c.kernelRates, (std::vector<uint32_t>{115200, 230400, 250000}));
  EXPECT_EQ(c.fill, 0x5A);
  EXPECT_EQ(c.eraseUs, 500'000);
  EXPECT_EQ(c.corruptReadEvery, 3);
  EXPECT_EQ(c.crcErrorEvery, 4);
  EXPECT_EQ(c.verifyFailAddress, 0x1234u);
  EXPECT_EQ(c.stuckAddress, 0x2A0F6u);
  EXPECT_EQ(c.silentAfterBlocks, 5);
  EXPECT_EQ(c.hangupAfterBlocks, 6);
  EXPECT_TRUE(c.bootLoaderSilent);
  EXPECT_TRUE(c.pace);
}

TEST(SimOptions, DefaultsAndTheKernelRateWithoutBaud2) {
  vexlor::testing::TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  SimOptions o;
  std::string error;
  // Both the --chip=value and the --crystal=value forms are accepted.
  ASSERT_EQ(ParseSimOptions({"--chip=RZ60120", "--crystal=1"}, &o, &error), 0) << error;
  BoardConfig c;
  ASSERT_EQ(MakeBoardConfig(o, chipdef, &c, &error), 0) << error;
  // Crystal 1 of RZ60120 picks its second Baud entry, 19200. With no Baud2, the expected kernel
  // rates are that boot rate and its double, 38400.
  EXPECT_EQ(c.bootRate, 19200u);
  EXPECT_EQ(c.kernelRates, (std::vector<uint32_t>{19200, 38400}));
  EXPECT_EQ(c.fill, 0xFF);
  // Without --erase-seconds the erase takes 2 s, and the block counters use -1 for "never".
  EXPECT_EQ(c.eraseUs, 2'000'000);
  EXPECT_FALSE(c.pace);
  EXPECT_FALSE(c.bootLoaderSilent);
  EXPECT_EQ(c.silentAfterBlocks, -1);
  EXPECT_EQ(c.hangupAfterBlocks, -1);
  EXPECT_FALSE(c.verifyFailAddress.has_value());
  EXPECT_FALSE(c.stuckAddress.has_value());
}

// The board's crystal named as the window names it: by its label, in any case.
TEST(SimOptions, CrystalByItsLabel) {
  vexlor::testing::TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  // Labels are matched against the Clock list without regard to case. "12.5mhz" is the second
  // label, so the boot rate is the second Baud entry, 19200.
  const std::vector<std::pair<std::vector<std::string>, uint32_t>> cases = {
      {{"--chip", "RZ60650", "--crystal", "12.5mhz"}, 19200},
      {{"--chip", "RZ60650", "--crystal=16MHz"}, 38400},
      {{"--chip", "RZ60650", "--crystal", "10MHz"}, 9600},
  };
  for (const auto& [args, bootRate] : cases) {
    SimOptions o;
    BoardConfig c;
    std::string error;
    ASSERT_EQ(ParseSimOptions(args, &o, &error), 0) << error;
    ASSERT_EQ(MakeBoardConfig(o, chipdef, &c, &error), 0) << error;
    EXPECT_EQ(c.bootRate, bootRate) << args.back();
  }
  SimOptions o;
  BoardConfig c;
  std::string error;
  // Parsing accepts any label. Only MakeBoardConfig checks it against the chip's Clock list and
  // names the labels it has.
  ASSERT_EQ(ParseSimOptions({"--chip", "RZ60650", "--crystal", "20MHz"}, &o, &error), 0);
  EXPECT_EQ(MakeBoardConfig(o, chipdef, &c, &error), kUsageError);
  EXPECT_EQ(error, "chip \"RZ60650\" has no crystal 20MHz (its Clock list: 10MHz, 12.5MHz, 16MHz)");
}

TEST(SimOptions, BadCommandLinesAreRefused) {
  // ParseSimOptions alone refuses each of these, without any chip definition file. The cases are a
  // missing --chip, a missing or extra value, an unknown option, a stray argument, and a bad
  // number or hex. They also cover a fill above 255, a --load lacking a path, an "@" or an address
  // within 32 bits, a zero, negative or NaN count, and a latency of 1001.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--chipdef", "x"},
      {"--chip"},
      {"--chip", "X", "--bogus"},
      {"--chip", "X", "extra"},
      {"--chip", "X", "--crystal", "-1"},
      {"--chip", "X", "--crystal", "one"},
      {"--chip", "X", "--fill", "256"},
      {"--chip", "X", "--fill", "0xZZ"},
      {"--chip", "X", "--load", "file"},
      {"--chip", "X", "--load", "@100"},
      {"--chip", "X", "--load", "f@100000000"},
      {"--chip", "X", "--erase-seconds", "-1"},
      {"--chip", "X", "--erase-seconds", "nan"},
      {"--chip", "X", "--corrupt-read-every", "0"},
      {"--chip", "X", "--crc-error-every", "2x"},
      {"--chip", "X", "--verify-fail", "G00"},
      {"--chip", "X", "--stuck"},
      {"--chip", "X", "--stuck", "100000000"},
      {"--chip", "X", "--silent-after", "-3"},
      {"--chip", "X", "--hangup-after"},
      {"--chip", "X", "--pace=yes"},
      {"--chip", "X", "--latency-ms", "1001"},
      {"--chip", "X", "--latency-ms", "-1"},
      {"--chip", "X", "--reset-on-open=1"},
  };
  for (const auto& args : bad) {
    SimOptions o;
    std::string error;
    std::string line;
    // The joined arguments identify the failing case in the test output.
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(ParseSimOptions(args, &o, &error), kUsageError) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(SimOptions, ChipsAndCrystalsTheDefinitionsDoNotHaveAreRefused) {
  vexlor::testing::TempDir dir;
  std::string chipdef = dir.Write("CHIPDEF.INI", kChipdef);
  struct Case {
    std::vector<std::string> args;
    std::string path;
    const char* says;
  };
  // Chip names and crystal indexes are only checked against the file here. A chip section without
  // FlashSize counts as undefined, index 3 is past the three clocks, and a file that cannot be
  // read gives "cannot use".
  const std::vector<Case> cases = {
      {{"--chip", "RZ9999"}, chipdef, "not defined"},
      {{"--chip", "HALF"}, chipdef, "not defined"},  // lacks FlashSize: the host hides it
      {{"--chip", "RZ60650", "--crystal", "3"}, chipdef, "crystal index 3"},
      {{"--chip", "RZ60650"}, dir.File("missing.ini"), "cannot use"},
  };
  for (const Case& c : cases) {
    SimOptions o;
    BoardConfig config;
    std::string error;
    ASSERT_EQ(ParseSimOptions(c.args, &o, &error), 0) << error;
    EXPECT_EQ(MakeBoardConfig(o, c.path, &config, &error), kUsageError);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(SimOptions, PresetsAreCopiedIntoTheFlash) {
  vexlor::testing::TempDir dir;
  std::string a = dir.WriteBytes("a.bin", {0x01, 0x02, 0x03});
  SimOptions o;
  std::string error;
  ASSERT_EQ(ParseSimOptions({"--chip", "X", "--load", a + "@1FFFF", "--fill", "7"}, &o, &error), 0);
  // The model is built with the same fill as the options. That way, bytes the preset does not
  // cover read 7.
  FlashModel flash(o.fill);
  ASSERT_EQ(ApplyPresets(o, flash, &error), 0) << error;
  // The three bytes go to 0x1FFFF..0x20001, crossing the 0x20000 boundary, with the fill on both
  // sides.
  EXPECT_EQ(flash.Read(0x1FFFE, 5), (std::vector<uint8_t>{7, 1, 2, 3, 7}));

  // The options object is parsed again for each failing load: a missing file, a directory, and a
  // file running past 0xFFFFFFFF.
  ASSERT_EQ(ParseSimOptions({"--chip", "X", "--load", dir.File("none.bin") + "@0"}, &o, &error), 0);
  EXPECT_EQ(ApplyPresets(o, flash, &error), kUsageError);
  ASSERT_EQ(ParseSimOptions({"--chip", "X", "--load", dir.path() + "@0"}, &o, &error), 0);
  EXPECT_EQ(ApplyPresets(o, flash, &error), kUsageError);
  // The three bytes at 0xFFFFFFFE would end at 0x100000000. ApplyPresets refuses them, although
  // the model itself wraps addresses.
  ASSERT_EQ(ParseSimOptions({"--chip", "X", "--load", a + "@FFFFFFFE"}, &o, &error), 0);
  EXPECT_EQ(ApplyPresets(o, flash, &error), kUsageError);
}

}  // namespace
}  // namespace vexlor::sim
