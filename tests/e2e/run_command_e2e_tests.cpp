// vexlor-cli run against vexlor-sim on a pseudo-terminal: single flash commands in a row,
// their outcomes, the exit status, the result file and the board's flash afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "hexfile/srecord_decoder.h"
#include "tests/e2e/board_fixture.h"

namespace vexlor::e2e {
namespace {

const std::string kCli = VEXLOR_BIN_DIR "/vexlor-cli";
constexpr const char* kDifference = "There is a point of difference in the flash and the hex file";

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

std::vector<uint8_t> SampleImage(const std::string& path) {
  MemoryImage image;
  EXPECT_TRUE(DecodeSRecordFile(path, image, 0, 0xFFFFF).ok());
  return std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + 0x100000);
}

TEST(RunCommand, DownloadProgramReadLeavesTheBoardHoldingTheImage) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0));
  ASSERT_TRUE(f.ready());
  // Beside the data files, as a user runs it: the program directory is its own.
  ASSERT_EQ(link(kCli.c_str(), f.File("vexlor-cli").c_str()), 0);
  // A relative hex file is taken from where the program was started.
  const RunResult run =
      RunProgram(f.File("vexlor-cli"),
                 {"run", "download", "program", "read", "--hex", "sample.mhx"}, f.dir(), 60);
  EXPECT_EQ(run.status, 0) << run.stderrText << f.Result();
  EXPECT_EQ(run.stdoutText,
            "download: OK  It transferred a control program to the microcomputer\n"
            "program: OK  The Programming ended normally\n"
            "read: OK  The flash and the hex file are identical\n");
  EXPECT_EQ(f.Result(), "OK");
  // Nobody at a terminal: the reset prompt is answered OK, and says so.
  EXPECT_TRUE(Contains(run.stderrText, "Please reset the microcontroller")) << run.stderrText;

  const std::vector<uint8_t> dump = f.StopAndDump();
  EXPECT_TRUE(dump == SampleImage(f.File("sample.mhx"))) << "dump of " << dump.size() << " bytes";
}

TEST(RunCommand, AMissingOrBadHexFileIsNamedBeforeTheDownload) {
  struct Case {
    const char* name;
    std::string file;   // written into the program directory unless empty
    const char* named;  // in the result file
  };
  const Case cases[] = {
      {"missing", "", "absent.mhx was not found in"},
      {"undecodable", "not an S-format file\n", "S format decoder file error in 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0));
    ASSERT_TRUE(f.ready());
    if (!c.file.empty()) std::ofstream(f.File("absent.mhx")) << c.file;
    const RunResult run =
        RunProgram(kCli,
                   {"run", "download", "program", "--hex", f.File("absent.mhx"), "--program-dir",
                    f.dir(), "--com", "1", "--no-reset"},
                   f.dir(), 60);
    EXPECT_EQ(run.status, 1) << run.stderrText;
    EXPECT_TRUE(Contains(f.Result(), c.named)) << f.Result();
    EXPECT_TRUE(Contains(run.stdoutText, "download: not run\nprogram: not run\n"))
        << run.stdoutText;
    // The board was never spoken to: no kernel runs on it that a retry would trip over.
    EXPECT_TRUE(f.StopAndDump().empty());
  }
}

TEST(RunCommand, ReadOfABlankBoardFailsWithTheDifferenceAndStopsThere) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0));
  ASSERT_TRUE(f.ready());
  const RunResult run =
      RunProgram(kCli,
                 {"run", "download", "read", "program", "--hex", f.File("sample.mhx"),
                  "--program-dir", f.dir(), "--com", "1", "--no-reset"},
                 f.dir(), 60);
  EXPECT_EQ(run.status, 1) << run.stderrText;
  // The first differing word of the sample file is at 0, where the blank flash reads FF.
  const std::string difference =
      std::string(kDifference) + " ErrorAddress : 0x00000000 Flash : 0xFFFFFFFF HexFile : ";
  EXPECT_EQ(
      run.stdoutText.rfind("download: OK  It transferred a control program to the microcomputer\n"
                           "read: NG  " +
                               difference,
                           0),
      0u)
      << run.stdoutText;
  EXPECT_TRUE(Contains(run.stdoutText, "\nprogram: not run\n")) << run.stdoutText;
  EXPECT_EQ(
      f.Result().rfind("NG\r\n" + std::string(kDifference) + "\r\n ErrorAddress : 0x00000000", 0),
      0u)
      << f.Result();
  EXPECT_TRUE(Contains(run.stderrText, kDifference)) << run.stderrText;
  EXPECT_FALSE(Contains(run.stderrText, "Please reset")) << run.stderrText;

  // Program & Verify never ran: the flash is still erased.
  const std::vector<uint8_t> dump = f.StopAndDump();
  ASSERT_EQ(dump.size(), 0x100000u);
  EXPECT_EQ(std::count(dump.begin(), dump.end(), 0xFF), 0x100000);
}

TEST(RunCommand, ACommandTheWindowWouldNotOfferFailsAndReplacesAnOldOk) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0));
  ASSERT_TRUE(f.ready());
  { std::ofstream(f.File("MESSFILE.TXT")) << "OK"; }
  const RunResult run =
      RunProgram(kCli, {"run", "program", "--hex", f.File("sample.mhx"), "--program-dir", f.dir()},
                 f.dir(), 60);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.stdoutText, "program: NG  Program & Verify is not offered now"))
      << run.stdoutText;
  EXPECT_EQ(f.Result().rfind("NG\r\n", 0), 0u) << f.Result();
}

// The first-run fault: the parameter file. Say which one is meant and how to choose one.
TEST(RunCommand, AParameterFileThatCannotBeUsedIsNamedWithTheWayToChooseOne) {
  struct Case {
    const char* name;
    std::string recentParameterLine;  // DATAFILE.TXT's entry
    std::string says;
  };
  BoardFixture f("RZ62400", "[Chip]\r\nWRITE_ENABLE=0\r\nROMSIZE=1000\r\n");
  ASSERT_TRUE(f.ready());
  const std::vector<Case> cases = {
      {"none chosen", "", "no parameter file is chosen; choose one with --param FILE.prm"},
      {"missing", "Parameter File=" + f.File("gone.prm") + "\r\n",
       "the parameter file " + f.File("gone.prm") + " is missing; choose one with --param"},
      {"read-only", "Parameter File=" + f.File("test.prm") + "\r\n",
       "the parameter file " + f.File("test.prm") + " does not allow writing (WRITE_ENABLE=1)"},
  };
  for (const Case& c : cases) {
    std::ofstream(f.File("DATAFILE.TXT")) << "[Recent]\r\nCPU=0\r\n" << c.recentParameterLine;
    const RunResult run = RunProgram(
        kCli, {"run", "full", "--hex", f.File("sample.mhx"), "--program-dir", f.dir()}, f.dir(), 60);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_TRUE(Contains(run.stdoutText, "full: NG  Full Operation is not offered now: " + c.says))
        << c.name << ": " << run.stdoutText;
  }
}

TEST(RunCommand, ASecondDownloadNeedsTheBoardReset) {
  // A real board keeps its kernel running when the port closes; only its reset button
  // brings the boot loader back.
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0));
  ASSERT_TRUE(f.ready());
  const std::vector<std::string> args = {"run", "download", "--hex", f.File("sample.mhx"),
                                         "--program-dir", f.dir(), "--com", "1", "--no-reset"};
  RunResult run = RunProgram(kCli, args, f.dir(), 60);
  EXPECT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
  run = RunProgram(kCli, args, f.dir(), 60);
  EXPECT_EQ(run.status, 1) << run.stdoutText;
  EXPECT_TRUE(Contains(run.stdoutText, "download: NG")) << run.stdoutText;
  f.PressReset();
  run = RunProgram(kCli, args, f.dir(), 60);
  EXPECT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // after "run --program-dir DIR"
  const char* error;
};

class RunCommandUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(RunCommandUsage, IsRefusedWithExitTwo) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0));
  ASSERT_TRUE(f.ready());
  std::vector<std::string> args = {"run", "--program-dir", f.dir()};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const RunResult run = RunProgram(kCli, args, f.dir(), 30);
  EXPECT_EQ(run.status, 2) << run.stderrText;
  EXPECT_TRUE(Contains(run.stderrText, GetParam().error)) << run.stderrText;
  EXPECT_EQ(run.stdoutText, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunCommandUsage,
    ::testing::Values(UsageCase{"NoCommand", {"--no-reset"}, "name at least one command"},
                      UsageCase{"UnknownCommand", {"download", "flash"}, "unknown command 'flash'"},
                      UsageCase{"PortOutOfRange", {"download", "--com", "9"}, "port number 1 to 8"},
                      UsageCase{"MissingValue", {"download", "--hex"}, "--hex needs a value"},
                      UsageCase{"UnknownChip", {"download", "--chip", "RZ99"}, "no chip 'RZ99'"},
                      // A result file must not replace one of the program's own files.
                      UsageCase{"NotAResultFile", {"download", "--result-file", "CHIPDEF.INI"},
                                "of the form MESSFILE*.TXT"},
                      UsageCase{
                          "UnknownCrystal", {"download", "--crystal", "7"}, "has no crystal '7'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunCommand, WithJsonAUsageFaultAfterStartUpEndsOnItsOwnExitStatus) {
  // The chip is looked up once the program directory is open: the result event comes, and
  // must tell the status the process ends with.
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0));
  ASSERT_TRUE(f.ready());
  const RunResult run = RunProgram(
      kCli, {"run", "--program-dir", f.dir(), "download", "--chip", "RZ99", "--json"}, f.dir(), 30);
  EXPECT_EQ(run.status, 2) << run.stderrText;
  const nlohmann::json result = nlohmann::json::parse(run.stdoutText, nullptr, false);
  ASSERT_FALSE(result.is_discarded()) << run.stdoutText;
  EXPECT_EQ(result["event"], "result");
  EXPECT_EQ(result["result"], "NG");
  EXPECT_EQ(result["exit_status"], 2);
}

}  // namespace
}  // namespace vexlor::e2e
