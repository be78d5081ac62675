// vexlor against vexlor-sim over a paced line (each byte held for its time on the wire):
// every download variant at its boot rate with a kernel of several KiB, and the faults
// a run must survive or report, as on real hardware.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/ini_file.h"
#include "tests/e2e/board_fixture.h"

namespace vexlor::e2e {
namespace {

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Replaces the chip's shipped kernel (a stub of 256 bytes) by one of realistic size.
void WriteKernel(BoardFixture& f, const std::string& chip, size_t size) {
  const std::vector<uint8_t> bytes = Pattern(size, 77);
  const std::string name = ini::GetString(f.File("CHIPDEF.INI"), chip, "DownloadFile", "", 259);
  std::ofstream(f.File(name), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Variant {
  const char* name;
  const char* chip;
  uint32_t size;
};

class PacedDownload : public ::testing::TestWithParam<Variant> {};

TEST_P(PacedDownload, FullOperationWithAFourKilobyteKernelAtTheBootRate) {
  const Variant& c = GetParam();
  BoardFixture f(c.chip, ParameterText(0, c.size, 0), {"--pace", "--erase-seconds", "0.5"});
  ASSERT_TRUE(f.ready());
  WriteKernel(f, c.chip, 4096);
  const HexData data = {{0x0100, Pattern(0x300, 1)}, {c.size - 0x200, Pattern(0x200, 2)}};
  WriteHexFile(f.File("data.mhx"), data);
  const RunResult run = f.Run({f.File("data.mhx"), "com1", "no_reset"}, 150);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.stderrText << f.Result();
  EXPECT_EQ(f.Result(), "OK");
  const std::vector<uint8_t> dump = f.StopAndDump();
  ASSERT_EQ(dump.size(), c.size);
  for (const auto& [address, bytes] : data)
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), dump.begin() + address)) << address;
}

// Crystal 0 of each: 9600 baud, 19200 for RZ4F0200 and the special sequence.
INSTANTIATE_TEST_SUITE_P(
    Paced, PacedDownload,
    ::testing::Values(Variant{"Standard", "RZ62800", 0x100000},
                      Variant{"NoRunFrameNoPrompt", "RZ4F0100", 0x80000},
                      Variant{"NoRunFrame", "RZ4F0120", 0x80000},
                      Variant{"RunFrameC0", "RZ4F0200", 0x100000},
                      Variant{"SpecialSequence", "RZ4F0C1A", 0x100000},
                      Variant{"TwoStage", "RZ60120", 0x40000}),
    [](const auto& info) { return std::string(info.param.name); });

struct Fault {
  const char* name;
  std::vector<std::string> simArgs;
  int status;
  const char* inResult;
};

class PacedFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(PacedFaults, EndAsOnRealHardware) {
  const Fault& c = GetParam();
  std::vector<std::string> args = {"--pace"};
  args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), args);
  ASSERT_TRUE(f.ready());
  WriteKernel(f, "RZ62400", 4096);
  const HexData data = {{0x0, Pattern(0x4000, 5)}};
  WriteHexFile(f.File("data.mhx"), data);
  const RunResult run = f.Run({f.File("data.mhx"), "com1", "no_reset"}, 150);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, c.status) << run.stderrText << f.Result();
  EXPECT_TRUE(Contains(f.Result(), c.inResult)) << f.Result();
  if (c.status == 0) {
    const std::vector<uint8_t> dump = f.StopAndDump();
    ASSERT_GE(dump.size(), data.at(0).size());
    EXPECT_TRUE(std::equal(data.at(0).begin(), data.at(0).end(), dump.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paced, PacedFaults,
    ::testing::Values(Fault{"CrcRetry", {"--crc-error-every", "3"}, 0, "OK"},
                      Fault{"UsbAdapterLatency", {"--latency-ms", "16"}, 0, "OK"},
                      Fault{"VerifyFailure", {"--verify-fail", "0x1234"}, 1,
                            " No.013 Program error"},
                      Fault{"HangUp", {"--hangup-after", "3"}, 1, "NG"}),
    [](const auto& info) { return std::string(info.param.name); });

// At 600 baud a 512-byte block and its CRC take 8.6 s to reach the board, longer than
// the 5 s its verdict may take: that wait starts once the block has left the port.
TEST(PacedSlowLine, ABlockLongerOnTheWireThanTheVerdictLimitIsProgrammed) {
  // The board reads its rates when it starts: its chip list says 600 baud from the outset.
  vexlor::testing::TempDir defs;
  const std::string chipdef = defs.Write(
      "CHIPDEF.INI", vexlor::testing::ReadFile(std::string(VEXLOR_BIN_DIR) + "/CHIPDEF.INI"));
  ASSERT_TRUE(ini::WriteString(chipdef, "RZ60320", "Baud", "600,19200,38400"));
  ASSERT_TRUE(ini::WriteString(chipdef, "RZ60320", "Baud2", "600,57600,115200"));
  BoardFixture f("RZ60320", ParameterText(0, 0x200, 0), {"--pace", "--chipdef", chipdef});
  ASSERT_TRUE(f.ready()) << f.SimErrors();
  std::ofstream(f.File("CHIPDEF.INI"), std::ios::binary) << vexlor::testing::ReadFile(chipdef);
  const HexData data = {{0x0, Pattern(0x200, 9)}};
  WriteHexFile(f.File("data.mhx"), data);
  const RunResult run = RunProgram(std::string(VEXLOR_BIN_DIR) + "/vexlor-cli",
                                   {"run", "download", "program", "--hex", f.File("data.mhx"),
                                    "--program-dir", f.dir(), "--com", "1", "--no-reset"},
                                   f.dir(), 120);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
  EXPECT_EQ(f.Result(), "OK");
  const std::vector<uint8_t> dump = f.StopAndDump();
  EXPECT_EQ(dump, data.at(0));
}

}  // namespace
}  // namespace vexlor::e2e
