// The result file when it cannot be written: a run on a full disk must not leave the last
// run's OK behind for a board it never programmed, in batch mode, vexlor-cli run and a
// gang alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/testing/full_disk.h"
#include "tests/e2e/board_fixture.h"

namespace vexlor::e2e {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

struct Tool {
  const char* name;
  // The program and its arguments after the program directory's path.
  std::vector<std::string> (*command)(const BoardFixture& f, const std::string& dir);
  bool gang;  // also leaves MESSFILE-COM1.TXT
};

const Tool kTools[] = {
    {"batch",
     [](const BoardFixture& f, const std::string& dir) {
       return std::vector<std::string>{f.File("vexlor"),     "--program-dir", dir,
                                       f.File("sample.mhx"), "com1",          "no_reset"};
     },
     false},
    {"run",
     [](const BoardFixture& f, const std::string& dir) {
       return std::vector<std::string>{VEXLOR_BIN_DIR "/vexlor-cli",
                                       "run",
                                       "full",
                                       "--hex",
                                       f.File("sample.mhx"),
                                       "--com",
                                       "1",
                                       "--no-reset",
                                       "--program-dir",
                                       dir};
     },
     false},
    {"gang",
     [](const BoardFixture& f, const std::string& dir) {
       return std::vector<std::string>{
           VEXLOR_BIN_DIR "/vexlor-cli", "gang",       "--com",         "1", "full", "--hex",
           f.File("sample.mhx"),         "--no-reset", "--program-dir", dir};
     },
     true},
};

enum class Full { SmallDisk, FileSizeLimit };

class StaleOk : public ::testing::TestWithParam<std::tuple<Tool, Full>> {};

TEST_P(StaleOk, AnOldOkIsGoneWhenTheRunCannotWriteItsResult) {
  const auto& [tool, full] = GetParam();
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--fill", "0x00"});
  ASSERT_TRUE(f.ready());
  testing::SmallDisk disk(512 * 1024);
  std::string dir = f.dir();
  if (full == Full::SmallDisk) {
    if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    // The program directory on the small disk: the data files, nothing else.
    for (const auto& entry : fs::directory_iterator(f.dir())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name != "vexlor" && name != "sample.mhx" &&
          name.find('.') != std::string::npos)
        fs::copy_file(entry.path(), disk.File(name));
    }
    dir = disk.path();
  }
  testing::TempDir scratch;
  const std::string ok = "OK";
  // A line tool holds the old results open, reading them, so that removing them frees
  // no space on the small disk.
  std::vector<std::unique_ptr<std::ifstream>> readers;
  for (const char* name : {"MESSFILE.TXT", "MESSFILE-COM1.TXT"}) {
    std::ofstream(dir + name, std::ios::binary) << ok;
    readers.push_back(std::make_unique<std::ifstream>(dir + name));
  }
  if (full == Full::SmallDisk) {
    ASSERT_TRUE(disk.Fill());
  }

  std::vector<std::string> command = tool.command(f, dir);
  RunResult run;
  if (full == Full::SmallDisk) {
    run = RunProgram(command[0], {command.begin() + 1, command.end()}, scratch.path(), 60);
  } else {
    std::vector<std::string> shell = {"-c", testing::ShellWithoutFileRoom(), "sh"};
    shell.insert(shell.end(), command.begin(), command.end());
    run = RunProgram("/bin/sh", shell, scratch.path(), 60);
  }
  EXPECT_NE(run.status, 0) << run.stderrText;
  EXPECT_FALSE(run.timedOut);
  // (Under the file size limit even standard error, a file here, takes nothing.)
  if (full == Full::SmallDisk) {
    EXPECT_NE(run.stderrText.find("cannot write " + dir + "MESSFILE.TXT"), std::string::npos)
        << run.stderrText;
  }
  EXPECT_NE(ReadFile(dir + "MESSFILE.TXT"), ok);
  if (tool.gang) {
    EXPECT_NE(ReadFile(dir + "MESSFILE-COM1.TXT"), ok);
  }
  // Nothing was programmed.
  const std::vector<uint8_t> flash = f.StopAndDump();
  EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0; }));
}

// With the old result gone there is room for the run's NG, but not for its outcome: the
// board is programmed, yet the file keeps NG and the run says why, never OK.
TEST(ResultFileOnAFullDisk, AnOutcomeThatCannotBeWrittenIsToldAndTheFileStaysNg) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--erase-seconds", "0.5"});
  ASSERT_TRUE(f.ready());
  testing::SmallDisk disk(512 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  for (const auto& entry : fs::directory_iterator(f.dir())) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != "vexlor" && name != "sample.mhx" &&
        name.find('.') != std::string::npos)
      fs::copy_file(entry.path(), disk.File(name));
  }
  std::ofstream(disk.File("MESSFILE.TXT"), std::ios::binary) << "OK";
  ASSERT_TRUE(disk.Fill());
  testing::TempDir scratch;
  const RunResult run = RunProgram(
      f.File("vexlor"), {"--program-dir", disk.path(), f.File("sample.mhx"), "com1", "no_reset"},
      scratch.path(), 60);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadFile(disk.File("MESSFILE.TXT")), "NG\r\nThe run did not complete\r\n");
  EXPECT_NE(
      run.stderrText.find("Cannot save " + disk.path() + "MESSFILE.TXT: No space left on device"),
      std::string::npos)
      << run.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Tools, StaleOk,
                         ::testing::Combine(::testing::ValuesIn(kTools),
                                            ::testing::Values(Full::SmallDisk,
                                                              Full::FileSizeLimit)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Full::SmallDisk ? "_SmallDisk"
                                                                              : "_FileSizeLimit");
                         });

}  // namespace
}  // namespace vexlor::e2e
