// The download against the simulated board (in process, test clock) and the pieces of
// it that need no link.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/writer_dialog.h"
#include "chips/chip_definition.h"
#include "download/kernel_image.h"
#include "hexfile/output_file.h"
#include "platform/ini_file.h"
#include "platform/testing/fake_serial.h"
#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"
#include "sim/sim_options.h"
#include "sim/simulated_board.h"

namespace vexlor::testing {
namespace {

// The exact text that BoardRig::Prompts counts. A reset prompt is only counted when its whole text
// equals this string, so any change to the dialog's wording makes those tests count zero prompts.
constexpr const char* kResetPrompt =
    "Please reset the microcontroller on userboard.\nThen push OK button.";

// ResolveKernelFile prefers the name with "-" and the crystal label appended, but only when that
// file exists. For example, k.bin with 16MHz resolves to k.bin until k.bin-16MHz is written. A
// label with no variant file, such as 20MHz, still falls back to the plain name.
TEST(KernelFile, CrystalVariantIsPreferredWhenItExists) {
  TempDir dir;
  dir.Write("k.bin", "plain");
  EXPECT_EQ(ResolveKernelFile(dir.path(), "k.bin", "16MHz"), dir.File("k.bin"));
  dir.Write("k.bin-16MHz", "variant");
  EXPECT_EQ(ResolveKernelFile(dir.path(), "k.bin", "16MHz"), dir.File("k.bin-16MHz"));
  EXPECT_EQ(ResolveKernelFile(dir.path(), "k.bin", "20MHz"), dir.File("k.bin"));
}

// The block starts at offset 2 and holds the crystal byte, the chip-select byte, then start and
// end as four bytes each, most significant first. For example, 0x00180000 becomes 00 18 00 00.
// Bytes 0–1 and 12–15 keep their 0xAA.
TEST(KernelFile, ParameterBlockTakesCrystalChipSelectAndWindowBigEndian) {
  std::vector<uint8_t> image(16, 0xAA);
  PatchParameterBlock(image, 2, 4, 0x00180000, 0x001FFFFF);
  EXPECT_EQ(image, (std::vector<uint8_t>{0xAA, 0xAA, 2, 4, 0x00, 0x18, 0x00, 0x00, 0x00, 0x1F,
                                         0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA}));
}

// Each row gives the command-line arguments, whether this is the first attempt, and whether the
// chip prompts only on its first attempt, followed by the expected answer.
TEST(ResetPrompt, ArgumentRules) {
  struct Case {
    std::vector<std::string> args;
    bool first, firstOnly, shown;
  };
  // Read together, the rows show the rules. With no arguments or one, the prompt shows on every
  // attempt unless the chip is first-only and this is a retry. With two arguments it never shows.
  // A third argument of "reset" turns it on whatever its case, but a second argument of "no_reset"
  // keeps it off even when "reset" follows.
  const Case cases[] = {
      {{}, true, false, true},                              // interactive: every attempt
      {{}, false, false, true},
      {{}, false, true, false},                             // two-stage chip: first only
      {{"a.mhx"}, false, false, true},                      // one argument: as interactive
      {{"a.mhx", "com2"}, true, false, false},              // two without reset: none
      {{"a.mhx", "com2", "RESET"}, true, false, true},
      {{"a.mhx", "no_reset", "reset"}, true, false, false}, // the first word decides
  };
  // Only the argument count is streamed on failure, so rows of equal size are told apart by the
  // expected values shown by EXPECT_EQ.
  for (const Case& c : cases)
    EXPECT_EQ(ResetPromptWanted(c.args, c.first, c.firstOnly), c.shown) << c.args.size();
}

// A record outside the extension window is reported by line number, and blank lines still advance
// the count.
TEST(ExtensionFile, RecordsOutsideTheWindowGiveTheLineNumber) {
  TempDir dir;
  // S1 at 0x3D000 on line 3 (line 2 is empty and still counted).
  dir.Write("x.mhx", "S0030000FC\n\nS1043D0001BD\n");
  ExtensionImage ext = DecodeExtensionFile(dir.File("x.mhx"));
  EXPECT_EQ(ext.result.error, DecodeError::BelowWindow);
  EXPECT_EQ(DecodeErrorText(ext.result), "address error in 3");
  // The S2 data byte at 0x3E010 is stored before the following S6 record fails with BadType. Its
  // landing at index 0x10 shows that bytes are indexed from the window start and kept even when
  // decoding stops.
  dir.Write("y.mhx", "S20503E010AB5C\nS6030000FC\n");
  ext = DecodeExtensionFile(dir.File("y.mhx"));
  EXPECT_EQ(ext.result.error, DecodeError::BadType);
  EXPECT_EQ(ext.bytes[0x10], 0xAB);
}

// A dialog on the simulated board of its chip, link closed as at start.
struct BoardRig {
  // Holds the copied data files and the MESSFILE.TXT result that the tests read back.
  TempDir dir;
  TestClock clock;
  std::unique_ptr<sim::SimulatedBoard> board;
  std::unique_ptr<FakeSerialDevice> device;
  ScriptedUi ui;
  std::unique_ptr<WriterDialog> d;

  // The board configuration is built from the same copied CHIPDEF.INI the dialog reads, so board
  // and dialog agree on the chip. The dialog then gets the window 0x10000..0x3FFFF that the tests
  // check on the board after the kernel starts.
  BoardRig(const std::string& chip, int crystal, bool bootLoaderSilent = false,
           std::vector<std::string> args = {}) {
    // The shipped kernels and the extension file are copied from the source tree, so each test
    // runs on its own files and may rename or replace them.
    for (const char* f : {"CHIPDEF.INI", "kernel_rz62.bin", "kernel_rz4f01.bin",
                          "kernel_rz4f0200.bin", "kernel_rz4f0c1.bin", "kernel_rz60120.bin",
                          "rz60120_ext.mhx"})
      dir.Write(f, ReadFile(std::string(VEXLOR_SOURCE_DIR) + "/data/" + f));
    sim::SimOptions options;
    options.chip = chip;
    options.crystal = crystal;
    sim::BoardConfig config;
    std::string error;
    // A non-zero return fails the expectation and prints the reason.
    EXPECT_EQ(sim::MakeBoardConfig(options, dir.File("CHIPDEF.INI"), &config, &error), 0) << error;
    // A silent boot loader never answers, which drives the retry and time-out tests.
    config.bootLoaderSilent = bootLoaderSilent;
    board = std::make_unique<sim::SimulatedBoard>(config);
    device = std::make_unique<FakeSerialDevice>(clock, *board);
    d = std::make_unique<WriterDialog>(dir.path(), std::move(args), ui, *device, clock);
    d->chip = SelectChip(d->chipdefPath, chip);
    d->crystalIndex = crystal;
    d->deviceStart = 0x10000;
    d->deviceEnd = 0x3FFFF;
    // 0x3FFFF - 0x10000 + 1 = 0x30000, the size of the window set above.
    d->flashSize = 0x30000;
    // Every UI pump presses the progress dialog's button while it is active and its style has bit
    // 0 set, so a run never waits on that dialog.
    ui.onPump = [this] {
      ProgressDialog* p = d->progress.get();
      if (p && p->buttonActive() && (p->style() & 1)) p->Press();
    };
    // Creates the progress dialog that onPump looks at.
    d->NewProgress(8);
  }
  // Counts how many messages shown through ui were the reset prompt.
  int Prompts() {
    int n = 0;
    for (auto& m : ui.messages) n += m.text == kResetPrompt;
    return n;
  }
};

// Every chip starts the kernel on crystal 1. The board's window holds the crystal, the chip select
// from CHIPDEF and the dialog's window, and the port ends at the kernel rate that CHIPDEF gives
// for that chip and crystal.
TEST(DownloadKernel, EveryVariantStartsTheKernelWithThePatchedWindow) {
  for (const char* chip : {"RZ62400", "RZ4F0100", "RZ4F0120", "RZ4F0200", "RZ4F0C1A", "RZ60120"}) {
    SCOPED_TRACE(chip);
    BoardRig r(chip, 1);
    EXPECT_TRUE(r.d->RunDownloadCommand(false)) << ReadFile(r.dir.File("MESSFILE.TXT"));
    EXPECT_TRUE(r.board->KernelRunning());
    EXPECT_TRUE(r.d->kernelLoaded);
    const auto& w = r.board->window();
    EXPECT_EQ(w.crystal, 1);
    EXPECT_EQ(w.chipSelect, r.d->chip.chipSelectIndex);
    EXPECT_EQ(w.deviceStart, 0x10000u);
    EXPECT_EQ(w.deviceEnd, 0x3FFFFu);
    EXPECT_EQ(r.device->baud, KernelRate(r.d->chipdefPath, chip, 1).rate);
    // Chips of the Standard, RunC0, NoRun and TwoStage download variants ask for a reset exactly
    // once. Every other variant never asks.
    EXPECT_EQ(r.Prompts(), TraitsOf(chip).download == DownloadVariant::Standard ||
                                   TraitsOf(chip).download == DownloadVariant::RunC0 ||
                                   TraitsOf(chip).download == DownloadVariant::NoRun ||
                                   TraitsOf(chip).download == DownloadVariant::TwoStage
                               ? 1
                               : 0);
    // The whole result file on success, compared exactly.
    EXPECT_EQ(ReadFile(r.dir.File("MESSFILE.TXT")),
              "NG\r\nIt transferred a control program to the microcomputer");
  }
}

// The decoded extension must sit at the start of the board's extension RAM. DataBlocks must equal
// the number of 512-byte blocks that hold at least one byte other than 0xFF. For example, with
// 1024 bytes whose second half is all 0xFF, the count is 1.
TEST(DownloadKernel, TwoStageExtensionCarriesTheSecondFileAndSkipsBlankBlocks) {
  BoardRig r("RZ60120", 0);
  ASSERT_TRUE(r.d->RunDownloadCommand(true));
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

// A silent boot loader is retried for about thirty seconds of test clock time, measured as 30 to
// 33 s. The reset prompt shows only once, the run ends with the time-out report, and the port ends
// up closed.
TEST(DownloadKernel, TwoStageChipRetriesForThirtySecondsAndAsksForResetOnce) {
  BoardRig r("RZ60120", 0, true);
  EXPECT_FALSE(r.d->RunDownloadCommand(false));
  EXPECT_EQ(r.Prompts(), 1);
  EXPECT_TRUE(ReadFile(r.dir.File("MESSFILE.TXT")).find(" No.003 timeout error") !=
              std::string::npos);
  EXPECT_GT(r.clock.ElapsedUs(), 30'000'000);
  EXPECT_LT(r.clock.ElapsedUs(), 33'000'000);
  EXPECT_FALSE(r.device->IsOpen());
}

// The retrying chip's handshake is quiet; its final time-out still says what was seen.
TEST(DownloadKernel, TwoStageChipThatNeverAnswersSaysWhatWasSeenAfterItsRetries) {
  BoardRig r("RZ60120", 0, true);
  // Customize.ini maps COM1 to a device path, so the final message names both the path and the
  // port name.
  r.dir.Write("Customize.ini", "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
  EXPECT_FALSE(r.d->RunDownloadCommand(false));
  const std::string result = ReadFile(r.dir.File("MESSFILE.TXT"));
  EXPECT_NE(result.find("ERROR !!    nothing received on /dev/ttyUSB0 at 9600 baud: is the board "
                        "powered, in boot mode and reset? Is COM1 the right port?\r\n"
                        " No.003 timeout error"),
            std::string::npos)
      << result;
}

// With two arguments and no "reset" there is no prompt. The standard chip gives up in under two
// seconds of test clock instead of retrying like the two-stage chip.
TEST(DownloadKernel, StandardChipFailsAtOnceOnASilentBootLoader) {
  BoardRig r("RZ62400", 0, true, {"a.mhx", "com1"});
  EXPECT_FALSE(r.d->RunDownloadCommand(true));
  EXPECT_EQ(r.Prompts(), 0);  // two arguments without "reset"
  EXPECT_LT(r.clock.ElapsedUs(), 2'000'000);
  EXPECT_FALSE(r.device->IsOpen());
}

TEST(DownloadKernel, CancelledResetPromptEndsWithoutAReport) {
  BoardRig r("RZ62400", 0);
  // The first reset prompt is answered with Cancel. The result file must stay empty, not carry an
  // error report, and the kernel must not start.
  r.ui.answers = {Answer::Cancel};
  EXPECT_FALSE(r.d->RunDownloadCommand(false));
  EXPECT_EQ(ReadFile(r.dir.File("MESSFILE.TXT")), "");
  EXPECT_FALSE(r.board->KernelRunning());
}

// A kernel of n bytes in place of the chip's shipped one.
void WriteKernel(BoardRig& r, const std::string& chip, size_t n) {
  // The bytes come from a linear congruential sequence seeded with n, so each size gets
  // repeatable, non-blank content. Each byte keeps bits 16 to 23 of the state, with the cast
  // dropping the upper bits.
  std::string bytes(n, '\0');
  uint32_t x = static_cast<uint32_t>(n);
  for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
  // Written under the name CHIPDEF gives as DownloadFile, so the download picks it up in place of
  // the copied kernel.
  r.dir.Write(ini::GetString(r.d->chipdefPath, chip, "DownloadFile", "", 259), bytes);
}

// The waits after the kernel start when its last byte has left, not when the driver took
// it: the largest kernel each loader accepts, at every boot rate the chip lists.
TEST(DownloadKernel, LargestKernelLoadsAtEveryBootRate) {
  struct Case {
    const char* chip;
    size_t size;
  };
  // The sizes are the largest each loader accepts: 8192 bytes for most chips and 0xFFFF for
  // RZ4F0C1A.
  for (const Case& c : {Case{"RZ62800", 8192}, Case{"RZ4F0100", 8192}, Case{"RZ4F0120", 8192},
                        Case{"RZ4F0200", 8192}, Case{"RZ60120", 8192},
                        Case{"RZ4F0C1A", 0xFFFF}}) {
    // Reads the crystal count from the source tree's CHIPDEF.INI, so every rate the chip lists is
    // tried once.
    const int crystals = static_cast<int>(SelectChip(
        std::string(VEXLOR_SOURCE_DIR) + "/data/CHIPDEF.INI", c.chip).clockLabels.size());
    ASSERT_GT(crystals, 0) << c.chip;
    for (int crystal = 0; crystal < crystals; ++crystal) {
      SCOPED_TRACE(std::string(c.chip) + " crystal " + std::to_string(crystal));
      BoardRig r(c.chip, crystal);
      WriteKernel(r, c.chip, c.size);
      EXPECT_TRUE(r.d->RunDownloadCommand(false)) << ReadFile(r.dir.File("MESSFILE.TXT"));
      EXPECT_TRUE(r.board->KernelRunning());
    }
  }
}

TEST(DownloadKernel, PortThatNeverDrainsIsAWriteFailureNotAHang) {
  for (const char* chip : {"RZ62400", "RZ4F0C1A"}) {
    SCOPED_TRACE(chip);
    BoardRig r(chip, 0);
    // The fake port accepts writes but never reports them sent. The download must give up with a
    // write error, close the port, and stay under 60 s of test clock rather than wait forever.
    r.device->neverDrains = true;
    EXPECT_FALSE(r.d->RunDownloadCommand(false));
    EXPECT_NE(ReadFile(r.dir.File("MESSFILE.TXT")).find(" No.015 COM port write error"),
              std::string::npos)
        << ReadFile(r.dir.File("MESSFILE.TXT"));
    EXPECT_FALSE(r.device->IsOpen());
    EXPECT_LT(r.clock.ElapsedUs(), 60'000'000);
  }
}

// ------------------------------------------------------------------ scripted boards

constexpr const char* kScriptChipdef =
    "[RZ4F0C1A]\r\nDownloadFile=k.bin\r\nLoadAddress=FFFF8000\r\nStartAddress=0\r\n"
    "EndAddress=FFFFF\r\nFlashSize=100000\r\nClock=10MHz,20MHz\r\nBaud=%s\r\nBaud2=%s\r\n"
    "[RZ60120]\r\nDownloadFile=k.bin\r\nDownloadFile2=ext.mhx\r\nLoadAddress=FFFFC000\r\n"
    "StartAddress=0\r\nEndAddress=3FFFF\r\nFlashSize=40000\r\nClock=10MHz\r\nBaud=9600\r\n"
    "Baud2=38400\r\n";

// A dialog whose board is a script of answers (QueuePeer), for the failures a healthy
// simulated board never shows.
struct ScriptRig {
  TempDir dir;
  TestClock clock;
  // The class members initialise in declaration order, so clock and peer exist before device is
  // built from them.
  QueuePeer peer;
  FakeSerialDevice device{clock, peer};
  ScriptedUi ui;
  std::unique_ptr<WriterDialog> d;
  // When set, onPump presses any active button, which cancels a wait that would otherwise go on.
  bool pressCancel = false;

  // The rate lists fill the two %s fields of kScriptChipdef. By default there are two Baud
  // entries, one per crystal, and two Baud2 entries of 115200.
  ScriptRig(const std::string& chip, int crystal, const std::string& baud = "19200,38400",
            const std::string& baud2 = "115200,115200") {
    // snprintf cuts off anything past 1023 characters, which the default lists stay far below.
    char chipdef[1024];
    std::snprintf(chipdef, sizeof chipdef, kScriptChipdef, baud.c_str(), baud2.c_str());
    dir.Write("CHIPDEF.INI", chipdef);
    // A 256-byte kernel of 0x5A bytes.
    dir.Write("k.bin", std::string(256, '\x5A'));
    const uint8_t code[] = {0xDE, 0xAD, 0xBE, 0xEF};
    // A header record, one S2 record of four bytes at 0x3E000, then an S8 end record. SRecordLine
    // takes the type, address, data and length.
    dir.Write("ext.mhx", SRecordLine(0, 0, nullptr, 0) + SRecordLine(2, 0x3E000, code, 4) +
                             SRecordLine(8, 0, nullptr, 0));
    d = std::make_unique<WriterDialog>(dir.path(), std::vector<std::string>{}, ui, device, clock);
    d->chip = SelectChip(d->chipdefPath, chip);
    d->crystalIndex = crystal;
    d->deviceStart = 0;
    d->deviceEnd = 0x3FFFF;
    ui.onPump = [this] {
      ProgressDialog* p = d->progress.get();
      if (!p || !p->buttonActive()) return;
      // An active button is pressed when its style has kStyleOk or its label is "OK". With
      // pressCancel set, any active button is pressed.
      if ((p->style() & kStyleOk) || p->buttonLabel() == "OK" || pressCancel) p->Press();
    };
    d->NewProgress(8);
  }
  std::string Result() { return ReadFile(dir.File("MESSFILE.TXT")); }
};

// Everything a healthy special-sequence loader and its kernel answer.
std::vector<uint8_t> SpecialAnswers() {
  // The failing scripts below each copy a prefix of this list and change or cut it at one point.
  // For example, 'X' replaces the first byte, and 0x80 or 0x85 replaces a later one.
  return {'F', 0xF1, 0x83, 0x12, 0x34, 0xF1, 0x84, 0x31, 0x31};
}
// The two-stage chip up to the extension stage: sync, load frame, data, second sync,
// kernel start, baud confirmation.
std::vector<uint8_t> TwoStageAnswers(std::vector<uint8_t> extension) {
  // The extension answers are appended after these six bytes, so each extension case differs only
  // in what follows the baud confirmation.
  std::vector<uint8_t> a = {0x11, 0x01, 0x01, 0x11, 0x31, 0x31};
  a.insert(a.end(), extension.begin(), extension.end());
  return a;
}

// Every case must fail, close the link and leave kernelLoaded false. An empty result text means
// the result file itself must be empty.
TEST(DownloadFailures, EachEndsWithItsReportOrNoneAndTheLinkClosed) {
  struct Case {
    const char* name;
    const char* chip;
    std::vector<uint8_t> answers;
    const char* result;  // text in the result file; "" = no report at all
    // Runs after the rig is built and before the answers are queued, so it can remove files, set
    // port errors, change ui answers or set pressCancel.
    std::function<void(ScriptRig&)> setup = nullptr;
    int crystal = 0;
  };
  const Case cases[] = {
      {"special: V answered with another byte", "RZ4F0C1A", {'X'}, " No.001 Download error"},
      {"special: wrong answer to 01 03", "RZ4F0C1A", {'F', 0xF1, 0x80, 0, 0},
       " No.001 Download error"},
      {"special: short answer to 01 03", "RZ4F0C1A", {'F', 0xF1, 0x83}, " No.001 Download error"},
      {"special: wrong answer to 01 04", "RZ4F0C1A", {'F', 0xF1, 0x83, 0x12, 0x34, 0xF1, 0x85},
       " No.001 Download error"},
      {"special: cancel while waiting for the reset button", "RZ4F0C1A", {}, "",
       [](ScriptRig& r) { r.pressCancel = true; }},
      {"missing kernel", "RZ4F0C1A", SpecialAnswers(), " No.007 Unable to open Download file.",
       [](ScriptRig& r) { std::remove(r.dir.File("k.bin").c_str()); }},
      {"baud switch cannot read the settings", "RZ4F0C1A", SpecialAnswers(),
       " No.009 Unable to gain COM port info.",
       [](ScriptRig& r) { r.device.setBaudResult = PortError::CannotReadSettings; }},
      {"baud switch cannot write the settings", "RZ4F0C1A", SpecialAnswers(),
       " No.010 Unable to change COM port setting.",
       [](ScriptRig& r) { r.device.setBaudResult = PortError::CannotWriteSettings; }},
      {"extension: 0xFF to the block request", "RZ60120", TwoStageAnswers({0xFF}),
       " No.013 Program error"},
      {"extension: verify failure", "RZ60120",
       TwoStageAnswers({'1', '4', 0x00, 0x03, 0xE0, 0x00, 0xDE, 0xAD, 0xFF, 0xFF, 0x00}),
       " No.013 Program error\r\n ErrorAddress : 0x0003E000"},
      {"extension: no answer after the block", "RZ60120", TwoStageAnswers({'1'}),
       " No.003 timeout error"},
      {"extension: CRC error, retry declined", "RZ60120", TwoStageAnswers({'1', '5'}), "",
       [](ScriptRig& r) { r.ui.answers = {Answer::Ok, Answer::No}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig r(c.chip, c.crystal);
    // The CRC case answers the first question with Ok and declines the retry with No. That run
    // must end with no report at all.
    if (c.setup) c.setup(r);
    // After the two-stage chip's 750 ms pause and purge, before its 1 s sync wait ends.
    r.peer.Push(c.answers, TraitsOf(c.chip).download == DownloadVariant::TwoStage ? 800'000 : 1);
    EXPECT_FALSE(r.d->RunDownloadCommand(false));
    EXPECT_FALSE(r.device.IsOpen());
    EXPECT_FALSE(r.d->kernelLoaded);
    const std::string result = r.Result();
    if (*c.result)
      EXPECT_NE(result.find(c.result), std::string::npos) << result;
    else
      EXPECT_EQ(result, "");
  }
}

TEST(DownloadFailures, HealthyScriptsSucceed) {
  // The scripts above fail only where they differ from these.
  ScriptRig special("RZ4F0C1A", 0);
  special.peer.Push(SpecialAnswers());
  EXPECT_TRUE(special.d->RunDownloadCommand(false)) << special.Result();
  ScriptRig twoStage("RZ60120", 0);
  // The same 800 ms delay as the failure cases, so only the two bytes after the extension stage
  // differ.
  twoStage.peer.Push(TwoStageAnswers({'1', '1'}), 800'000);
  EXPECT_TRUE(twoStage.d->RunDownloadCommand(false)) << twoStage.Result();
}

// A bad rate list is reported with the file, the chip key and the crystal, numbered from 1. Baud
// errors give No.006, before the port opens. Baud2 errors give No.010, at the later rate switch.
TEST(DownloadFailures, RateListsThatDoNotFitTheCrystalNameChipKeyAndCrystal) {
  struct Case {
    std::string baud, baud2;
    int crystal;
    const char* message;
    const char* detail;
  };
  // Crystal index 1 appears as "crystal 2 (20MHz)", because Clock lists 10MHz and then 20MHz. Both
  // 4000000000 and 20000000 exceed the 12000000 baud limit.
  const Case cases[] = {
      {"19200,38400", "115200", 1, " No.010 Unable to change COM port setting.",
       "CHIPDEF.INI [RZ4F0C1A] Baud2 has no entry for crystal 2"},
      {"19200,38400", "115200,0", 1, " No.010 Unable to change COM port setting.",
       "CHIPDEF.INI [RZ4F0C1A] Baud2 entry for crystal 2 is not a rate"},
      {"fast,38400", "115200,115200", 0, " No.006 Unable to open COM port.",
       "CHIPDEF.INI [RZ4F0C1A] Baud entry for crystal 1 is not a rate"},
      {"19200", "115200,115200", 1, " No.006 Unable to open COM port.",
       "CHIPDEF.INI [RZ4F0C1A] Baud has no entry for crystal 2"},
      // The crystal by its label too: the command line counts from 0, the list from 1.
      {"19200", "115200,115200", 1, " No.006 Unable to open COM port.",
       "CHIPDEF.INI [RZ4F0C1A] Baud has no entry for crystal 2 (20MHz)\r\n"},
      // Rates no port runs at are refused before the port is touched, not met as write
      // errors later.
      {"4000000000,38400", "115200,115200", 0, " No.006 Unable to open COM port.",
       "CHIPDEF.INI [RZ4F0C1A] Baud entry for crystal 1 (10MHz) is more than 12000000 baud, "
       "faster than a serial port runs\r\n"},
      {"19200,38400", "115200,20000000", 1, " No.010 Unable to change COM port setting.",
       "CHIPDEF.INI [RZ4F0C1A] Baud2 entry for crystal 2 (20MHz) is more than 12000000 baud, "
       "faster than a serial port runs\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud + " / " + c.baud2);
    ScriptRig r("RZ4F0C1A", c.crystal, c.baud, c.baud2);
    r.peer.Push(SpecialAnswers());
    EXPECT_FALSE(r.d->RunDownloadCommand(false));
    const std::string result = r.Result();
    EXPECT_NE(result.find(c.message), std::string::npos) << result;
    EXPECT_NE(result.find(c.detail), std::string::npos) << result;
  }
}

#ifndef _WIN32  // FIFOs and device files are the POSIX ones
// The kernel is refused unless it is a regular file no larger than kLoaderMaxKernelSize. No
// refused case may send a single byte to the board.
TEST(DownloadKernel, OnlyARegularFileWithinTheLoadersLimitIsTakenAsTheKernel) {
  struct Case {
    const char* name;
    std::function<void(const std::string& kernel)> make;
    const char* message;
    const char* detail;
  };
  const Case cases[] = {
      {"directory", [](const std::string& k) { std::filesystem::create_directory(k); },
       " No.007 Unable to open Download file.", "k.bin is not a regular file"},
      // Opening it must not wait for a writer, and reading it must not wait for data.
      {"FIFO", [](const std::string& k) { ASSERT_EQ(::mkfifo(k.c_str(), 0600), 0); },
       " No.007 Unable to open Download file.", "k.bin is not a regular file"},
      // A device that never ends must not be read into memory.
      {"endless device", [](const std::string& k) { std::filesystem::create_symlink("/dev/zero", k); },
       " No.007 Unable to open Download file.", "k.bin is not a regular file"},
      {"larger than the loader takes",
       [](const std::string& k) {
         // Exactly one byte more than the loader limit, the smallest size that must be refused.
         std::FILE* f = std::fopen(k.c_str(), "wb");
         const std::string bytes(kLoaderMaxKernelSize + 1, '\x5A');
         std::fwrite(bytes.data(), 1, bytes.size(), f);
         std::fclose(f);
       },
       " No.017 file access error", "larger than the 262144 bytes the boot loader takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig r("RZ60120", 0);
    // The shipped k.bin is removed first, because making a directory, FIFO or symlink at a path
    // that already exists would fail.
    std::remove(r.dir.File("k.bin").c_str());
    c.make(r.dir.File("k.bin"));
    EXPECT_FALSE(r.d->RunDownloadCommand(false));
    // Shows that the file check happens before anything is written to the port.
    EXPECT_TRUE(r.peer.written.empty());  // nothing went to the board
    const std::string result = r.Result();
    EXPECT_NE(result.find(c.message), std::string::npos) << result;
    EXPECT_NE(result.find(c.detail), std::string::npos) << result;
  }
}
#endif  // _WIN32

#ifndef _WIN32  // Windows file names ignore case: no such mix-up there
TEST(DownloadKernel, AMissingKernelIsNamedWithTheFolderLookedIn) {
  BoardRig r("RZ62400", 0);
  // Copied from Windows with its name in upper case.
  std::filesystem::rename(r.dir.File("kernel_rz62.bin"), r.dir.File("KERNEL_RZ62.BIN"));
  EXPECT_FALSE(r.d->RunDownloadCommand(false));
  const std::string result = ReadFile(r.dir.File("MESSFILE.TXT"));
  EXPECT_NE(result.find("kernel_rz62.bin was not found in " + r.dir.path() +
                        " (there is KERNEL_RZ62.BIN: file names are case-sensitive here"),
            std::string::npos)
      << result;
  EXPECT_NE(result.find(" No.007 Unable to open Download file."), std::string::npos) << result;
}
#endif  // _WIN32

}  // namespace
}  // namespace vexlor::testing
