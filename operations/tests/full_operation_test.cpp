// Full Operation's decisions against the simulated board (in process, test clock): the
// erase only when the flash is not blank, the silent end of a failed quick blank check,
// and the two-stage chip's decoding after the erase.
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
    for (const char* f : {"CHIPDEF.INI", "kernel_rz62.bin", "kernel_rz60120.bin", "rz60120_ext.mhx"})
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

TEST(FullOperation, QuickBlankCheckWithAnUnexpectedAnswerEndsSilently) {
  FullRig r("RZ62400", 0x00, HexFile(), true);
  // A healthy download (sync, load frame, data, second sync, kernel start, baud
  // confirmation), then an answer to the quick blank check that means nothing.
  r.script.Push({0x11, 0x01, 0x01, 0x11, 0x31, 0x31, 'X'}, 1000);
  r.d->RunFullOperation();
  EXPECT_TRUE(r.d->kernelLoaded);
  // Nothing reported (the download inside Full Operation says nothing on success); the
  // only box was the download's reset prompt.
  EXPECT_EQ(r.Result(), "");
  for (const auto& m : r.ui.messages) EXPECT_EQ(m.caption, "vexlor") << m.text;
  EXPECT_FALSE(r.ShowedText("Full Operation -  Erasing"));
  EXPECT_FALSE(r.ShowedText("Full Operation -  Programming"));
  // The last bytes sent were the quick blank check's request and sector table.
  ASSERT_GE(r.script.written.size(), 3610u);
  EXPECT_EQ(r.script.written[r.script.written.size() - 3610], 0x48);
}

TEST(FullOperation, TwoStageChipDecodesOnlyAfterTheErase) {
  const std::string bad = "S0030000FC\r\nS2XX\r\n";
  {
    FullRig r("RZ60120", 0x00, bad);
    r.d->RunFullOperation();
    EXPECT_TRUE(r.board->KernelRunning());
    EXPECT_TRUE(r.ShowedText("Full Operation -  Erasing"));
    EXPECT_EQ(r.board->flash().Read(0, 0x40000), std::vector<uint8_t>(0x40000, 0xFF));
    ASSERT_FALSE(r.ui.messages.empty());
    EXPECT_EQ(r.ui.messages.back().caption, "S format decoder");
    EXPECT_FALSE(r.ShowedText("Full Operation -  Programming"));
  }
  {
    FullRig r("RZ62400", 0x00, bad);
    r.d->RunFullOperation();
    EXPECT_FALSE(r.board->KernelRunning());  // the file failed before the download
    ASSERT_FALSE(r.ui.messages.empty());
    EXPECT_EQ(r.ui.messages.back().caption, "S format decoder");
  }
}

}  // namespace
}  // namespace vexlor::testing
