// vexlor in batch mode against vexlor-sim, given files and settings that cannot work: the
// result file keeps its first line for the line tools and names the real cause after it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "tests/e2e/board_fixture.h"

namespace vexlor::e2e {
namespace {

// Binary mode keeps "\r\n" as it is; a file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  // Replaces any existing file; binary mode writes "\r\n" unchanged.
  std::ofstream(path, std::ios::binary) << text;
}

// One bad setup: simulator arguments, parameter text, the fault to arrange and the two texts the
// result file must contain.
struct BadSetupCase {
  const char* name;
  std::vector<std::string> simArgs;
  const char* parameters;  // "" = the usual 64 KiB window at 0
  // Sets the fault up in the fixture; returns the hex file to name ("{dir}" in the
  // expectations stands for the program directory).
  std::function<std::string(BoardFixture&)> setUp;
  const char* message;  // the result file's first reason line holds this
  const char* detail;   // and the result file holds this
};

class BadSetup : public ::testing::TestWithParam<BadSetupCase> {};

// Replaces each "{dir}/", all six characters with its slash, by f.File(""); the search starts over
// from the beginning each time, so the replacement must not itself contain "{dir}/".
std::string Expanded(std::string text, const BoardFixture& f) {
  const std::string dir = f.File("");
  for (size_t at = text.find("{dir}/"); at != std::string::npos; at = text.find("{dir}/"))
    text.replace(at, 6, dir);
  return text;
}

TEST_P(BadSetup, TheResultKeepsTheMessageAndNamesTheCause) {
  const BadSetupCase& c = GetParam();
  // An empty parameters string takes the usual window; only NegativeStartAddress gives its own
  // text.
  const std::string prm = *c.parameters ? c.parameters : ParameterText(0, 0x10000, 0);
  BoardFixture f("RZ62400", prm, c.simArgs);
  ASSERT_TRUE(f.ready());
  // The data file is written before setUp, so the cases that return data.mhx find it there and the
  // cases that name another file leave it unused.
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x400, 3)}});
  const std::string hex = c.setUp(f);

  // Batch arguments: hex file, port, no_reset; the run is stopped after 90 s.
  const RunResult run = f.Run({hex, "com1", "no_reset"}, 90);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.stderrText;
  const std::string result = f.Result();
  // rfind from position 0 is a starts-with test: the first line must be NG.
  ASSERT_EQ(result.rfind("NG\r\n", 0), 0u) << result;
  // The text between "NG\r\n" and the next "\r\n"; "NG\r\nfile open error\r\nX" gives "file open
  // error". Without a further "\r\n" the length wraps around and substr takes the rest.
  const std::string firstReason = result.substr(4, result.find("\r\n", 4) - 4);
  EXPECT_NE(firstReason.find(Expanded(c.message, f)), std::string::npos) << result;
  // The detail is searched in the whole file; details that begin with "\r\n" must therefore start
  // a line of their own.
  EXPECT_NE(result.find(Expanded(c.detail, f)), std::string::npos) << result;
}

std::string MakeFifo(BoardFixture& f) {
  const std::string path = f.File("pipe.mhx");
  // EXPECT rather than ASSERT because the function returns a value; the path comes back even when
  // mkfifo failed.
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  return path;
}

std::string MakeDirectory(BoardFixture& f) {
  const std::string path = f.File("firmware");
  EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
  return path;
}

// DATAFILE.TXT without its parameter file line: nothing chosen in the window yet.
std::string ForgetParameterFile(BoardFixture& f) {
  const std::string text = ReadText(f.File("DATAFILE.TXT"));
  // Drops each "Parameter File=" entry up to its CRLF and leaves the rest of DATAFILE.TXT as it
  // was.
  WriteText(f.File("DATAFILE.TXT"),
            std::regex_replace(text, std::regex("Parameter File=[^\r]*\r\n"), ""));
  return f.File("data.mhx");
}

std::string RemoveParameterFile(BoardFixture& f) {
  // std::remove returns 0 only when the file is gone.
  EXPECT_EQ(std::remove(f.File("test.prm").c_str()), 0);
  return f.File("data.mhx");
}

std::string DataFile(BoardFixture& f) { return f.File("data.mhx"); }

// Shared by the two cases where no usable parameter file is chosen.
constexpr const char* kChoose =
    "; choose one with vexlor-cli select --param FILE.prm, or the window's Open beside "
    "Parameter Info";

INSTANTIATE_TEST_SUITE_P(
    E2e, BadSetup,
    ::testing::Values(
        BadSetupCase{"MissingHexFile",
                     {},
                     "",
                     [](BoardFixture& f) { return f.File("nothere.mhx"); },
                     " No.101 Please set \"hex file\"",
                     "nothere.mhx was not found in {dir}/"},
        BadSetupCase{"DirectoryAsHexFile",
                     {},
                     "",
                     MakeDirectory,
                     " No.101 Please set \"hex file\"",
                     "{dir}/firmware is a directory, not a hex file: give the hex file itself"},
        BadSetupCase{"FifoAsHexFile",
                     {},
                     "",
                     MakeFifo,
                     "file open error S format decoder",
                     "\r\n{dir}/pipe.mhx is a FIFO (named pipe), not a regular file"},
        BadSetupCase{"DeviceAsHexFile",
                     {},
                     "",
                     [](BoardFixture&) { return std::string("/dev/zero"); },
                     "file open error",
                     "\r\n/dev/zero is a device, not a regular file"},
        BadSetupCase{"NegativeStartAddress",
                     {},
                     "[Chip]\r\nWRITE_ENABLE=1\r\nSTARTADDRESS=-100\r\nROMSIZE=100\r\n",
                     DataFile,
                     "parameter file error",
                     "STARTADDRESS=-100 is negative: give a hex number from 0 to 7FFFFFFF"},
        BadSetupCase{"NoParameterFileChosen",
                     {},
                     "",
                     ForgetParameterFile,
                     "parameter file error: no parameter file is chosen",
                     kChoose},
        BadSetupCase{"ChosenParameterFileMissing",
                     {},
                     "",
                     RemoveParameterFile,
                     "parameter file error: the parameter file {dir}/test.prm is missing",
                     kChoose}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineClosed, BeforeEraseTheDetailSaysTheRequestWasNotSent) {
  // The board holds the file's bytes and hangs up after the read's two blocks: the erase
  // request that follows finds the line gone, and no board ever answered the 00 shown.
  const std::vector<uint8_t> bytes = Pattern(0x400, 9);
  // The simulator starts with the file's bytes loaded at 0, so the read that follows the download
  // compares equal and prints "read: OK".
  vexlor::testing::TempDir load;
  const std::string flash = load.Write("flash.bin", std::string(bytes.begin(), bytes.end()));
  BoardFixture f("RZ62400", ParameterText(0, 0x400, 0),
                 {"--hangup-after", "2", "--load", flash + "@0"});
  ASSERT_TRUE(f.ready());
  WriteHexFile(f.File("data.mhx"), {{0x0, bytes}});
  // Runs vexlor-cli directly with the commands download, read and erase, not the batch call of
  // f.Run.
  const RunResult run = RunProgram(VEXLOR_BIN_DIR "/vexlor-cli",
                                   {"run", "download", "read", "erase", "--program-dir", f.dir(),
                                    "--com", "1", "--no-reset", "--hex", f.File("data.mhx")},
                                   f.dir(), 60);
  EXPECT_EQ(run.status, 1) << run.stdoutText << run.stderrText;
  EXPECT_NE(run.stdoutText.find("read: OK"), std::string::npos) << run.stdoutText;
  // The exact text, with the pty that the fixture's board opened; 00H is the code shown when no
  // answer came.
  EXPECT_EQ(f.Result(),
            "NG\r\nERASE ERROR MCU : 00H - the erase request could not be sent: "
            "the line to " +
                f.Pty() +
                " is closed or gone (board power, cable, adapter). Check the "
                "connection, then start again from Download. No.011 Communication "
                "error\r\n");
}

}  // namespace
}  // namespace vexlor::e2e
