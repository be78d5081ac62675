// Copy of a board that Full Operation has just programmed against vexlor-cli convert of
// the same file: both write what a flash holding the file looks like, so the outputs
// must agree byte for byte (a binary file from the converter stops at the window's end,
// where Copy finishes its last 512-byte block).
#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/writer_dialog.h"
#include "hexfile/output_file.h"
#include "hexfile/srecord_decoder.h"
#include "sectors/sector_table.h"
#include "platform/testing/fake_serial.h"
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

}  // namespace
}  // namespace vexlor::testing
