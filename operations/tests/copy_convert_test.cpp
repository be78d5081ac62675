// Copy of a board that Full Operation has just programmed against vexlor-cli convert of
// the same file: both write what a flash holding the file looks like, so the outputs
// must agree byte for byte (a binary file from the converter stops at the window's end,
// where Copy finishes its last 512-byte block).
#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/writer_dialog.h"
#include "hexfile/output_file.h"
#include "hexfile/srecord_decoder.h"
#include "platform/program_dir.h"
#include "platform/testing/fake_serial.h"
#include "sectors/sector_table.h"
#ifndef _WIN32
#include "platform/testing/full_disk.h"
#endif
#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"
#include "sim/sim_options.h"
#include "sim/simulated_board.h"

namespace vexlor::testing {
namespace {

const std::string kBin = VEXLOR_BIN_DIR "/";

// A dialog on a simulated board, its program directory a scratch copy of bin/.
struct BoardRig {
  TempDir dir;
  TestClock clock;
  std::unique_ptr<sim::SimulatedBoard> board;
  std::unique_ptr<FakeSerialDevice> device;
  ScriptedUi ui;
  std::unique_ptr<WriterDialog> d;

  BoardRig(const std::string& chip, const std::string& parameterFile, const std::string& hexFile) {
    for (const char* f : {"CHIPDEF.INI", "kernel_rz62.bin"}) dir.Write(f, ReadFile(kBin + f));
    sim::SimOptions options;
    options.chip = chip;
    sim::BoardConfig config;
    std::string error;
    EXPECT_EQ(sim::MakeBoardConfig(options, dir.File("CHIPDEF.INI"), &config, &error), 0) << error;
    board = std::make_unique<sim::SimulatedBoard>(config);
    device = std::make_unique<FakeSerialDevice>(clock, *board);
    d = std::make_unique<WriterDialog>(dir.path(), std::vector<std::string>{}, ui, *device, clock);
    d->chip = SelectChip(d->chipdefPath, chip);
    d->parameterFilePath = parameterFile;
    d->LoadParameterFile();
    d->hexFilePath = hexFile;
    // Every report is acknowledged at once (the reset prompt takes the default OK).
    ui.onPump = [this] {
      ProgressDialog* p = d->progress.get();
      if (p && p->buttonActive() && ((p->style() & kStyleOk) || p->buttonLabel() == "OK"))
        p->Press();
    };
  }
  std::string Result() { return ReadFile(dir.File("MESSFILE.TXT")); }
  // Copy into path, answered through the save dialog.
  std::string Copy(const std::string& path) {
    ui.files = {path};
    d->CopyFlashToFile();
    d->DestroyProgress();
    return ReadFile(path);
  }
};

// vexlor-cli convert as a user runs it; its exit status.
int Convert(const std::string& in, const std::string& out, const std::string& param) {
#ifdef _WIN32
  const std::string exe = kBin + "vexlor-cli.exe";
  return static_cast<int>(_spawnl(_P_WAIT, exe.c_str(), exe.c_str(), "convert", in.c_str(),
                                  out.c_str(), "--param", param.c_str(), nullptr));
#else
  const std::string command =
      "'" + kBin + "vexlor-cli' convert '" + in + "' '" + out + "' --param '" + param + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Index of the first difference, or -1.
long FirstDifference(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

struct Case {
  const char* name;
  const char* chip;
  const char* parameterFile;  // of bin/, run with bin/sample.mhx; nullptr: the window below
  uint32_t start = 0, size = 0;
};

// The sample's first 16 bytes at file address 0, with the count and check byte worked
// out by hand: neither side may drift from it together.
constexpr const char* kFirstDataLine = "S214000000111E2B3845525F6C798693A0ADBAC7D4C3\r\n";

class CopyEqualsConvert : public ::testing::TestWithParam<Case> {};

TEST_P(CopyEqualsConvert, SFormatAndBinaryAgreeByteForByte) {
  const Case& c = GetParam();
  TempDir files;
  std::string hex = kBin + "sample.mhx";
  std::string prm = c.parameterFile ? kBin + c.parameterFile : "";
  uint32_t size = c.parameterFile ? 0x100000 : c.size;
  if (!c.parameterFile) {
    // Data at both ends of the window, the last byte included.
    char text[256];
    std::snprintf(text, sizeof text,
                  "[Chip]\r\nWRITE_ENABLE=1\r\nCHIP_BTN_ENABLE=1\r\nSTARTADDRESS=%X\r\n"
                  "ROMSIZE=%X\r\nOFFSET=0\r\nSECTOR=0\r\n",
                  c.start, c.size);
    prm = files.Write("window.prm", text);
    const uint8_t head[] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    const uint8_t last = 0x5A;
    hex = files.Write("window.mhx", SRecordLine(0, 0, nullptr, 0) +
                                        SRecordLine(2, c.start, head, sizeof head) +
                                        SRecordLine(2, c.start + c.size - 1, &last, 1) +
                                        SRecordLine(8, 0, nullptr, 0));
  }
  BoardRig r(c.chip, prm, hex);
  r.d->RunFullOperation();
  ASSERT_EQ(r.Result(), "OK");

  // Both hold exactly the window's bytes (the last S2 line shorter), so the copy reads
  // back with the very window it came from.
  const uint32_t fullLines = size / 16, rest = size % 16;
  for (const std::string name : {"copy.mhx", "copy.bin"}) {
    SCOPED_TRACE(name);
    const bool binary = name.ends_with(".bin");
    const std::string copied = r.Copy(r.dir.File(name));
    EXPECT_EQ(r.Result(), "NG\r\nThe Copy ending");
    const std::string converted = files.File("convert-" + name);
    ASSERT_EQ(Convert(hex, converted, prm), 0);
    const std::string expected = ReadFile(converted);
    if (binary) {
      ASSERT_EQ(expected.size(), size);
    } else {
      // S0, the S2 lines, S8.
      ASSERT_EQ(expected.size(), 16u + fullLines * 46 + (rest ? 14 + 2 * rest : 0) + 14);
      const ParameterValues window = ReadParameterFile(prm, c.chip, 0, 0);
      std::vector<uint8_t> back(size);
      const DecodeResult read =
          DecodeSRecordsInto(r.dir.File(name), back, window.deviceStart - window.table.offset,
                             window.deviceEnd - window.table.offset);
      EXPECT_TRUE(read.ok()) << DecodeErrorText(read);
    }
    EXPECT_EQ(FirstDifference(copied, expected), -1);
    if (binary && !c.parameterFile) {
      EXPECT_EQ(copied[c.size - 1], '\x5A');
    }
    if (!binary && c.parameterFile) {
      EXPECT_EQ(copied.substr(16, 46), kFirstDataLine);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, CopyEqualsConvert,
    ::testing::Values(Case{"Sample", "RZ62400", "sample.prm"},
                      // The same image at device address 0x100000: both write file addresses.
                      Case{"Offset", "RZ62800", "offset.prm"},
                      // The window's last byte starts a block of its own.
                      Case{"OneByteIntoTheLastBlock", "RZ62400", nullptr, 0x1000, 0x201},
                      Case{"PartOfALastBlock", "RZ62400", nullptr, 0x0, 0x300},
                      // The last byte starts a program block (1024 bytes) of its own.
                      Case{"OneByteIntoTheLastProgramBlock", "RZ62400", nullptr, 0x0, 0x401}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopySectors, SectorEndingOneByteIntoABlockKeepsThatByte) {
  BoardRig r("RZ62400", kBin + "sample.prm", kBin + "sample.mhx");
  const uint8_t marks[] = {0x11, 0x22};
  r.board->flash().Preset(0x1000, &marks[0], 1);
  r.board->flash().Preset(0x1200, &marks[1], 1);
  r.d->NewProgress(kStyleBar);
  ASSERT_TRUE(r.d->RunDownloadCommand(false)) << r.Result();
  r.d->sectorSelect = 1;
  r.d->sectorTable.sectors[3] = {1, 0x1000, 0x1200};
  const std::string copied = r.Copy(r.dir.File("sector.bin"));
  EXPECT_EQ(r.Result(), "NG\r\nThe Copy ending");
  ASSERT_EQ(copied.size(), 0x201u);  // the sector, not the whole blocks read
  EXPECT_EQ(copied[0], '\x11');
  EXPECT_EQ(copied[0x200], '\x22');
}

#ifndef _WIN32

// The names of the files in dir but the small disk's filler, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename() != ".filler") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Copy over a file that is there already: a full disk leaves it whole, and the user is
// told why the copy failed.
TEST(CopyOverAnOldFile, AFullDiskLeavesTheOldFileWhole) {
  for (const bool smallDisk : {true, false}) {
    for (const char* name : {"old.mhx", "old.bin"}) {
      SCOPED_TRACE(std::string(name) + (smallDisk ? " small disk" : " file size limit"));
      SmallDisk disk(256 * 1024);
      if (smallDisk && !disk.mounted()) continue;  // mounting needs root
      TempDir plain;
      const std::string dir = smallDisk ? disk.path() : plain.path();
      BoardRig r("RZ62400", kBin + "sample.prm", kBin + "sample.mhx");
      r.d->NewProgress(kStyleBar);
      ASSERT_TRUE(r.d->RunDownloadCommand(false)) << r.Result();
      const std::string out = dir + name;
      std::ofstream(out, std::ios::binary) << "the old file";
      std::optional<FileSizeLimit> limit;
      if (smallDisk) {
        ASSERT_TRUE(disk.Fill());
      } else {
        limit.emplace(64 * 1024);  // the 1 MiB window does not fit
      }
      r.Copy(out);
      limit.reset();
      EXPECT_EQ(ReadFile(out), "the old file");
      EXPECT_EQ(Names(dir), std::vector<std::string>{name});
      if (IsBinaryFileName(out)) {
        EXPECT_NE(r.Result().find(" No.017 file access error"), std::string::npos) << r.Result();
      } else {
        const std::string said = smallDisk ? "ERROR : DISK FULL ERROR" : "ERROR : WRITE FILE ERROR";
        EXPECT_TRUE(std::any_of(r.ui.messages.begin(), r.ui.messages.end(),
                                [&](const ShownMessage& m) { return m.text == said; }));
      }
    }
  }
}

// A Copy killed at any point leaves the old file or the new one, whole; the
// temporaries of the killed copies go with the next one.
TEST(CopyOverAnOldFile, AKillAtAnyPointLeavesTheOldFileOrTheNewOne) {
  BoardRig r("RZ62400", kBin + "sample.prm", kBin + "sample.mhx");
  r.d->NewProgress(kStyleBar);
  ASSERT_TRUE(r.d->RunDownloadCommand(false)) << r.Result();
  TempDir files;
  std::mt19937 random(20261213);
  for (const char* name : {"flash.mhx", "flash.bin"}) {
    SCOPED_TRACE(name);
    const std::string out = files.File(name);
    const std::string old = "the old file";
    // A copy in a child of its own, killed after `delay` (or not at all).
    auto copyInChild = [&](std::optional<std::chrono::microseconds> delay) {
      std::ofstream(out, std::ios::binary) << old;
      const pid_t child = ::fork();
      if (child == 0) {
        r.Copy(out);
        ::_exit(0);
      }
      if (delay) {
        std::this_thread::sleep_for(*delay);
        ::kill(child, SIGKILL);
      }
      ::waitpid(child, nullptr, 0);
    };
    const auto started = std::chrono::steady_clock::now();
    copyInChild(std::nullopt);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const std::string copied = ReadFile(out);
    ASSERT_NE(copied, old);
    int seen[3] = {};  // old, new, anything else
    for (int run = 0; run < 24; ++run) {
      copyInChild(std::chrono::microseconds(random() % (took.count() + 1)));
      const std::string now = ReadFile(out);
      EXPECT_TRUE(now == old || now == copied) << "run " << run << ": " << now.size() << " bytes";
      ++seen[now == old ? 0 : now == copied ? 1 : 2];
    }
    std::cout << name << ": of 24 kills " << seen[0] << " left the old file, " << seen[1]
              << " the new one, " << seen[2] << " anything else\n";
  }
  for (const char* name : {"flash.mhx", "flash.bin"}) r.Copy(files.File(name));
  EXPECT_EQ(Names(files.path()), (std::vector<std::string>{"flash.bin", "flash.mhx"}));
}

#endif  // _WIN32

}  // namespace
}  // namespace vexlor::testing
