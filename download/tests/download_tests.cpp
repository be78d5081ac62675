// The download against the simulated board (in process, test clock) and the pieces of
// it that need no link.
#include <gtest/gtest.h>

#include "app/writer_dialog.h"
#include "chips/chip_definition.h"
#include "download/kernel_image.h"
#include "platform/testing/fake_serial.h"
#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"
#include "sim/sim_options.h"
#include "sim/simulated_board.h"

namespace vexlor::testing {
namespace {

constexpr const char* kResetPrompt =
    "Please reset the microcontroller on userboard.\nThen push OK button.";

TEST(KernelFile, CrystalVariantIsPreferredWhenItExists) {
  TempDir dir;
  dir.Write("k.bin", "plain");
  EXPECT_EQ(ResolveKernelFile(dir.path(), "k.bin", "16MHz"), dir.File("k.bin"));
  dir.Write("k.bin-16MHz", "variant");
  EXPECT_EQ(ResolveKernelFile(dir.path(), "k.bin", "16MHz"), dir.File("k.bin-16MHz"));
  EXPECT_EQ(ResolveKernelFile(dir.path(), "k.bin", "20MHz"), dir.File("k.bin"));
}

TEST(KernelFile, ParameterBlockTakesCrystalChipSelectAndWindowBigEndian) {
  std::vector<uint8_t> image(16, 0xAA);
  PatchParameterBlock(image, 2, 4, 0x00180000, 0x001FFFFF);
  EXPECT_EQ(image, (std::vector<uint8_t>{0xAA, 0xAA, 2, 4, 0x00, 0x18, 0x00, 0x00, 0x00, 0x1F,
                                         0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST(ResetPrompt, ArgumentRules) {
  struct Case {
    std::vector<std::string> args;
    bool first, firstOnly, shown;
  };
  const Case cases[] = {
      {{}, true, false, true},                              // interactive: every attempt
      {{}, false, false, true},
      {{}, false, true, false},                             // two-stage chip: first only
      {{"a.mhx"}, false, false, true},                      // one argument: as interactive
      {{"a.mhx", "com2"}, true, false, false},              // two without reset: none
      {{"a.mhx", "com2", "RESET"}, true, false, true},
      {{"a.mhx", "no_reset", "reset"}, true, false, false}, // the first word decides
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResetPromptWanted(c.args, c.first, c.firstOnly), c.shown) << c.args.size();
}

TEST(ExtensionFile, RecordsOutsideTheWindowGiveTheLineNumber) {
  TempDir dir;
  // S1 at 0x3D000 on line 3 (line 2 is empty and still counted).
  dir.Write("x.mhx", "S0030000FC\n\nS1043D0001BD\n");
  ExtensionImage ext = DecodeExtensionFile(dir.File("x.mhx"));
  EXPECT_EQ(ext.result.error, DecodeError::BelowWindow);
  EXPECT_EQ(DecodeErrorText(ext.result), "address error in 3");
  dir.Write("y.mhx", "S20503E010AB5C\nS6030000FC\n");
  ext = DecodeExtensionFile(dir.File("y.mhx"));
  EXPECT_EQ(ext.result.error, DecodeError::BadType);
  EXPECT_EQ(ext.bytes[0x10], 0xAB);
}

// A dialog on the simulated board of its chip, link closed as at start.
struct BoardRig {
  TempDir dir;
  TestClock clock;
  std::unique_ptr<sim::SimulatedBoard> board;
  std::unique_ptr<FakeSerialDevice> device;
  ScriptedUi ui;
  std::unique_ptr<WriterDialog> d;

  BoardRig(const std::string& chip, int crystal, bool bootLoaderSilent = false,
           std::vector<std::string> args = {}) {
    for (const char* f : {"CHIPDEF.INI", "kernel_rz62.bin", "kernel_rz4f01.bin",
                          "kernel_rz4f0200.bin", "kernel_rz4f0c1.bin", "kernel_rz60120.bin",
                          "rz60120_ext.mhx"})
      dir.Write(f, ReadFile(std::string(VEXLOR_SOURCE_DIR) + "/data/" + f));
    sim::SimOptions options;
    options.chip = chip;
    options.crystal = crystal;
    sim::BoardConfig config;
    std::string error;
    EXPECT_EQ(sim::MakeBoardConfig(options, dir.File("CHIPDEF.INI"), &config, &error), 0) << error;
    config.bootLoaderSilent = bootLoaderSilent;
    board = std::make_unique<sim::SimulatedBoard>(config);
    device = std::make_unique<FakeSerialDevice>(clock, *board);
    d = std::make_unique<WriterDialog>(dir.path(), std::move(args), ui, *device, clock);
    d->chip = SelectChip(d->chipdefPath, chip);
    d->crystalIndex = crystal;
    d->deviceStart = 0x10000;
    d->deviceEnd = 0x3FFFF;
    d->flashSize = 0x30000;
    ui.onPump = [this] {
      ProgressDialog* p = d->progress.get();
      if (p && p->buttonActive() && (p->style() & 1)) p->Press();
    };
    d->NewProgress(8);
  }
  int Prompts() {
    int n = 0;
    for (auto& m : ui.messages) n += m.text == kResetPrompt;
    return n;
  }
};

TEST(DownloadKernel, EveryVariantStartsTheKernelWithThePatchedWindow) {
  for (const char* chip : {"RZ62400", "RZ4F0100", "RZ4F0120", "RZ4F0200", "RZ4F0C1A", "RZ60120"}) {
    SCOPED_TRACE(chip);
    BoardRig r(chip, 1);
    EXPECT_EQ(r.d->RunDownloadCommand(false), 0) << ReadFile(r.dir.File("MESSFILE.TXT"));
    EXPECT_TRUE(r.board->KernelRunning());
    EXPECT_TRUE(r.d->kernelLoaded);
    const auto& w = r.board->window();
    EXPECT_EQ(w.crystal, 1);
    EXPECT_EQ(w.chipSelect, r.d->chip.chipSelectIndex);
    EXPECT_EQ(w.deviceStart, 0x10000u);
    EXPECT_EQ(w.deviceEnd, 0x3FFFFu);
    EXPECT_EQ(r.device->baud, KernelRate(r.d->chipdefPath, chip, 1).rate);
    EXPECT_EQ(r.Prompts(), TraitsOf(chip).download == DownloadVariant::Standard ||
                                   TraitsOf(chip).download == DownloadVariant::RunC0 ||
                                   TraitsOf(chip).download == DownloadVariant::NoRun ||
                                   TraitsOf(chip).download == DownloadVariant::TwoStage
                               ? 1
                               : 0);
    EXPECT_EQ(ReadFile(r.dir.File("MESSFILE.TXT")),
              "NG\r\nIt transferred a control program to the microcomputer");
  }
}

TEST(DownloadKernel, TwoStageExtensionCarriesTheSecondFileAndSkipsBlankBlocks) {
  BoardRig r("RZ60120", 0);
  ASSERT_EQ(r.d->RunDownloadCommand(true), 0);
  const ExtensionImage ext = DecodeExtensionFile(r.dir.File("rz60120_ext.mhx"));
  ASSERT_TRUE(ext.result.ok());
  const auto& ram = r.board->extensionRam();
  ASSERT_GE(ram.size(), ext.bytes.size());
  EXPECT_TRUE(std::equal(ext.bytes.begin(), ext.bytes.end(), ram.begin()));
  long blocks = 0;
  for (size_t b = 0; b < ext.bytes.size(); b += 512)
    blocks += std::any_of(ext.bytes.begin() + b, ext.bytes.begin() + b + 512,
                          [](uint8_t v) { return v != 0xFF; });
  EXPECT_EQ(r.board->DataBlocks(), blocks);
}

TEST(DownloadKernel, TwoStageChipRetriesForThirtySecondsAndAsksForResetOnce) {
  BoardRig r("RZ60120", 0, true);
  EXPECT_EQ(r.d->RunDownloadCommand(false), 1);
  EXPECT_EQ(r.Prompts(), 1);
  EXPECT_TRUE(ReadFile(r.dir.File("MESSFILE.TXT")).find(" No.003 timeout error") !=
              std::string::npos);
  EXPECT_GT(r.clock.ElapsedUs(), 30'000'000);
  EXPECT_LT(r.clock.ElapsedUs(), 33'000'000);
  EXPECT_FALSE(r.device->IsOpen());
}

TEST(DownloadKernel, StandardChipFailsAtOnceOnASilentBootLoader) {
  BoardRig r("RZ62400", 0, true, {"a.mhx", "com1"});
  EXPECT_EQ(r.d->RunDownloadCommand(true), 1);
  EXPECT_EQ(r.Prompts(), 0);  // two arguments without "reset"
  EXPECT_LT(r.clock.ElapsedUs(), 2'000'000);
  EXPECT_FALSE(r.device->IsOpen());
}

TEST(DownloadKernel, CancelledResetPromptEndsWithoutAReport) {
  BoardRig r("RZ62400", 0);
  r.ui.answers = {Answer::Cancel};
  EXPECT_EQ(r.d->RunDownloadCommand(false), 1);
  EXPECT_EQ(ReadFile(r.dir.File("MESSFILE.TXT")), "");
  EXPECT_FALSE(r.board->KernelRunning());
}

}  // namespace
}  // namespace vexlor::testing
