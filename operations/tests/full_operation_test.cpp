// Full Operation's decisions against the simulated board (in process, test clock): the
// erase only when the flash is not blank (the first-stage chip's whole window), a failed
// quick blank check named, and the file decoded before the board is touched.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/writer_dialog.h"
#include "chips/chip_definition.h"
#include "hexfile/output_file.h"
#include "platform/testing/fake_serial.h"
#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"
#include "sim/sim_options.h"
#include "sim/simulated_board.h"

namespace vexlor::testing {
namespace {

struct FullRig {
  TempDir dir;
  TestClock clock;
  std::unique_ptr<sim::SimulatedBoard> board;
  QueuePeer script;  // the board instead, when the test scripts the answers
  std::unique_ptr<FakeSerialDevice> device;
  ScriptedUi ui;
  std::unique_ptr<WriterDialog> d;

  FullRig(const std::string& chip, uint8_t fill, const std::string& hexText,
          bool scripted = false) {
    for (const char* f : {"CHIPDEF.INI", "kernel_rz62.bin", "kernel_rz60120.bin", "rz60120_ext.mhx",
                          "kernel_rz4f0e20.bin", "RZ4F0E20KA_STEP1.mhx"})
      dir.Write(f, ReadFile(std::string(VEXLOR_SOURCE_DIR) + "/data/" + f));
    sim::SimOptions options;
    options.chip = chip;
    options.fill = fill;
    sim::BoardConfig config;
    std::string error;
    EXPECT_EQ(sim::MakeBoardConfig(options, dir.File("CHIPDEF.INI"), &config, &error), 0) << error;
    board = std::make_unique<sim::SimulatedBoard>(config);
    device = scripted ? std::make_unique<FakeSerialDevice>(clock, script)
                      : std::make_unique<FakeSerialDevice>(clock, *board);
    d = std::make_unique<WriterDialog>(dir.path(), std::vector<std::string>{}, ui, *device, clock);
    d->chip = SelectChip(d->chipdefPath, chip);
    d->parameterFilePath = dir.Write("w.prm",
                                     "[Chip]\r\nSTARTADDRESS=0\r\nROMSIZE=40000\r\nOFFSET=0\r\n");
    d->LoadParameterFile();
    d->hexFilePath = dir.Write("data.mhx", hexText);
    ui.onPump = [this] {
      ProgressDialog* p = d->progress.get();
      if (p && p->buttonActive() && ((p->style() & kStyleOk) || p->buttonLabel() == "OK"))
        p->Press();
    };
  }
  std::vector<std::string> Texts() { return ui.progress.empty() ? std::vector<std::string>{}
                                                                 : ui.progress.back()->texts; }
  bool ShowedText(const std::string& text) {
    const auto t = Texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  std::string Result() { return ReadFile(dir.File("MESSFILE.TXT")); }
};

std::string HexFile() {
  const uint8_t data[] = {0x12, 0x34, 0x56, 0x78};
  return SRecordLine(0, 0, nullptr, 0) + SRecordLine(2, 0x1000, data, sizeof data) +
         SRecordLine(8, 0, nullptr, 0);
}

TEST(FullOperation, BlankBoardIsProgrammedWithoutAnErase) {
  FullRig r("RZ62400", 0xFF, HexFile());
  r.d->RunFullOperation();
  EXPECT_EQ(r.Result(), "OK");
  EXPECT_TRUE(r.ShowedText("Full Operation -  Downloading"));
  EXPECT_TRUE(r.ShowedText("Full Operation -  Programming"));
  EXPECT_FALSE(r.ShowedText("Full Operation -  Erasing"));
  EXPECT_EQ(r.board->flash().Read(0x1000, 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

TEST(FullOperation, BoardThatIsNotBlankIsErasedCheckedAndProgrammed) {
  FullRig r("RZ62400", 0x00, HexFile());
  r.d->RunFullOperation();
  EXPECT_EQ(r.Result(), "OK");
  EXPECT_TRUE(r.ShowedText("Full Operation -  Erasing"));
  EXPECT_TRUE(r.ShowedText("Full Operation -  Blank Checking"));
  EXPECT_EQ(r.board->flash().Read(0x0FFC, 8),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78}));
}

TEST(FullOperation, QuickBlankCheckWithAnUnexpectedAnswerNamesIt) {
  FullRig r("RZ62400", 0x00, HexFile(), true);
  // A healthy download (sync, load frame, data, second sync, kernel start, baud
  // confirmation), then an answer to the quick blank check that means nothing.
  r.script.Push({0x11, 0x01, 0x01, 0x11, 0x31, 0x31, 'X'}, 1000);
  EXPECT_FALSE(r.d->RunFullOperation());
  // The run says why it ended, as an erase that got the same answer would.
  const std::string result = r.Result();
  EXPECT_NE(result.find("BLANK CHECK ERROR MCU : 58H"), std::string::npos) << result;
  EXPECT_NE(result.find(" No.011 Communication error"), std::string::npos) << result;
  EXPECT_FALSE(r.ShowedText("Full Operation -  Erasing"));
  EXPECT_FALSE(r.ShowedText("Full Operation -  Programming"));
  // The last bytes sent were the quick blank check's request and sector table.
  ASSERT_GE(r.script.written.size(), 3610u);
  EXPECT_EQ(r.script.written[r.script.written.size() - 3610], 0x48);
}

TEST(FullOperation, AFileThatCannotBeProgrammedLeavesEveryBoardUntouched) {
  // Undecodable, and decodable but outside the window: found before the download, so
  // no chip erases a board for a file it cannot program.
  const uint8_t data[] = {1, 2, 3, 4};
  const std::string outside = SRecordLine(2, 0x50000, data, 4);
  for (const char* chip : {"RZ60120", "RZ62400"})
    for (const std::string& file : {std::string("S0030000FC\r\nS2XX\r\n"), outside}) {
      SCOPED_TRACE(std::string(chip) + ": " + file);
      FullRig r(chip, 0x5A, file);
      EXPECT_FALSE(r.d->RunFullOperation());
      EXPECT_FALSE(r.board->KernelRunning());  // the file failed before the download
      EXPECT_EQ(r.board->flash().Read(0, 0x40000), std::vector<uint8_t>(0x40000, 0x5A));
      ASSERT_FALSE(r.ui.messages.empty());
      EXPECT_EQ(r.ui.messages.back().caption, "S format decoder");
    }
}

TEST(FullOperation, FirstStageChipErasesWhenOnlyTheWindowsTailHoldsData) {
  // The first-stage kernel's quick check ends at 13FFFF; data above it must still make
  // the run erase, or it survives an "OK" run.
  FullRig r("RZ4F0E20KA STEP1", 0xFF, "");
  r.d->parameterFilePath = r.dir.Write(
      "w.prm", "[Chip]\r\nWRITE_ENABLE=1\r\nSTARTADDRESS=40000\r\nROMSIZE=110000\r\n");
  r.d->LoadParameterFile();
  const std::string junk = "sixteen bytes!!!";
  r.board->flash().Preset(0x145000, reinterpret_cast<const uint8_t*>(junk.data()), junk.size());
  EXPECT_TRUE(r.d->RunFullOperation()) << r.Result();
  EXPECT_EQ(r.Result(), "OK");
  EXPECT_TRUE(r.ShowedText("Full Operation -  Erasing"));
  EXPECT_EQ(r.board->flash().Read(0x145000, 16), std::vector<uint8_t>(16, 0xFF));
  // Still skipped when the whole window is blank.
  FullRig blank("RZ4F0E20KA STEP1", 0xFF, "");
  blank.d->parameterFilePath = r.d->parameterFilePath;
  blank.d->LoadParameterFile();
  EXPECT_TRUE(blank.d->RunFullOperation()) << blank.Result();
  EXPECT_FALSE(blank.ShowedText("Full Operation -  Erasing"));
}

}  // namespace
}  // namespace vexlor::testing
