// vexlor in batch mode against vexlor-sim on a pseudo-terminal: the result file, the
// exit status and the board's flash after Full Operation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>

#include "hexfile/srecord_decoder.h"
#include "platform/testing/temp_dir.h"
#include "platform/version.h"
#include "tests/e2e/board_fixture.h"

namespace vexlor::e2e {
namespace {

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The flash window [0, size) as it should be: fill, then the hex data at
// (file address - base).
std::vector<uint8_t> Expected(size_t size, uint8_t fill, const HexData& data, uint32_t base = 0) {
  std::vector<uint8_t> v(size, fill);
  for (const auto& [address, bytes] : data)
    std::copy(bytes.begin(), bytes.end(), v.begin() + (address - base));
  return v;
}

// Index of the first difference, or -1.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

TEST(BatchFullOperation, SampleFileLeavesTheBoardHoldingTheDecodedImage) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--fill", "0x00"});
  ASSERT_TRUE(f.ready());
  const RunResult run = f.Run({f.File("sample.mhx"), "com1"});
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_EQ(f.Result(), "OK");
  EXPECT_EQ(run.stderrText, "");  // not a terminal: nothing but errors

  MemoryImage image;
  ASSERT_TRUE(DecodeSRecordFile(f.File("sample.mhx"), image, 0, 0xFFFFF).ok());
  const std::vector<uint8_t> expected(image.bytes.begin(), image.bytes.begin() + 0x100000);
  EXPECT_EQ(FirstDifference(f.StopAndDump(), expected), -1);
}

// The host's linker makes ELF files for the host, whose programs are refused: these get
// Arm's e_machine (40).
#define VEXLOR_ARM_ELF(file)                 \
  "ld -m elf_i386 -n -e 0 -Ttext=0 -o " file \
  " app.o && "                               \
  "printf '\\050\\000' | dd of=" file " bs=1 seek=18 conv=notrunc status=none"

// Intel HEX and ELF files as toolchains write them take the same road, by what they hold
// whatever their names (an ELF linked to "firmware.out", Intel HEX in ".ihex"), and so do
// S-records saved with a UTF-8 byte order mark.
struct ToolchainFile {
  const char* name;
  const char* file;
  const char* make;  // shell command in the program directory, from sample.mhx
};

class ToolchainFiles : public ::testing::TestWithParam<ToolchainFile> {};

TEST_P(ToolchainFiles, FullOperationProgramsWhatTheFileHolds) {
  if (std::system("command -v objcopy >/dev/null && command -v ld >/dev/null") != 0)
    GTEST_SKIP() << "binutils missing";
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--fill", "0x00"});
  ASSERT_TRUE(f.ready());
  const std::string make = "cd '" + f.dir() + "' && " + GetParam().make;
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const RunResult run = f.Run({f.File(GetParam().file), "com1"});
  EXPECT_EQ(run.status, 0) << run.stderrText << f.Result();
  EXPECT_EQ(f.Result(), "OK");

  MemoryImage image;
  ASSERT_TRUE(DecodeSRecordFile(f.File("sample.mhx"), image, 0, 0xFFFFF).ok());
  const std::vector<uint8_t> expected(image.bytes.begin(), image.bytes.begin() + 0x100000);
  EXPECT_EQ(FirstDifference(f.StopAndDump(), expected), -1);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ToolchainFiles,
    ::testing::Values(
        ToolchainFile{"IntelHex", "app.hex", "objcopy -I srec -O ihex sample.mhx app.hex"},
        ToolchainFile{
            "Elf", "app.elf",
            "objcopy -I srec -O binary --gap-fill 0xff sample.mhx app.bin && "
            "objcopy -I binary -O elf32-i386 --rename-section "
            ".data=.text,alloc,load,contents,code app.bin app.o && " VEXLOR_ARM_ELF("app.elf")},
        ToolchainFile{"ElfNamedOut", "firmware.out",
                      "objcopy -I srec -O binary --gap-fill 0xff sample.mhx app.bin && "
                      "objcopy -I binary -O elf32-i386 --rename-section "
                      ".data=.text,alloc,load,contents,code app.bin app.o && " VEXLOR_ARM_ELF(
                          "firmware.out")},
        ToolchainFile{"IntelHexNamedIhex", "app.ihex",
                      "objcopy -I srec -O ihex sample.mhx app.ihex"},
        ToolchainFile{"SRecordsWithByteOrderMark", "bom.mhx",
                      "printf '\\357\\273\\277' > bom.mhx && cat sample.mhx >> bom.mhx"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file cut short after whole lines (no end record) is still programmed, as files that
// were written without one are; the run says so on standard error, and the board holds
// exactly what the file held.
TEST(BatchFullOperation, AFileWithoutItsEndRecordIsProgrammedWithAWarning) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0));
  ASSERT_TRUE(f.ready());
  const std::string make = "cd '" + f.dir() + "' && head -n 100 sample.mhx > cut.mhx";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const RunResult run = f.Run({f.File("cut.mhx"), "com1", "no_reset"});
  EXPECT_EQ(run.status, 0) << run.stderrText << f.Result();
  EXPECT_EQ(f.Result(), "OK");
  EXPECT_NE(run.stderrText.find("S format decoder: no end record (S7, S8 or S9) after line 100: "
                                "the file may have been cut short File: " +
                                f.File("cut.mhx")),
            std::string::npos)
      << run.stderrText;

  MemoryImage image;
  ASSERT_TRUE(DecodeSRecordFile(f.File("cut.mhx"), image, 0, 0xFFFFF).ok());
  const std::vector<uint8_t> expected(image.bytes.begin(), image.bytes.begin() + 0x100000);
  EXPECT_EQ(FirstDifference(f.StopAndDump(), expected), -1);
}

struct ChipCase {
  const char* name;
  const char* chip;
  uint32_t size, offset;
  std::vector<SectorRange> sectors;
  std::vector<std::string> simArgs;
};

class ChipVariants : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipVariants, FullOperationProgramsTheWindow) {
  const ChipCase& c = GetParam();
  const HexData data = {{0x0100, Pattern(0x300, 1)},
                        {0x1FF0, Pattern(0x40, 2)},
                        {c.size - 0x200, Pattern(0x200, 3)}};
  BoardFixture f(c.chip, ParameterText(0, c.size, c.offset, c.sectors.empty() ? 0 : 1, c.sectors),
                 c.simArgs);
  ASSERT_TRUE(f.ready());
  WriteHexFile(f.File("data.mhx"), data);
  const RunResult run = f.Run({f.File("data.mhx"), "com1", "no_reset"});
  EXPECT_EQ(run.status, 0) << run.stderrText << f.Result();
  EXPECT_EQ(f.Result(), "OK");

  const uint8_t fill = c.simArgs.empty() ? 0xFF : 0x00;
  std::vector<uint8_t> expected = Expected(c.size, 0xFF, data);
  if (!c.sectors.empty()) {
    // Only the selected sectors are erased and programmed; the rest keeps its contents.
    std::vector<uint8_t> kept(c.size, fill);
    for (const SectorRange& s : c.sectors)
      std::copy(expected.begin() + s.start, expected.begin() + s.end + 1, kept.begin() + s.start);
    expected = kept;
  }
  EXPECT_EQ(FirstDifference(f.StopAndDump(), expected), -1);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ChipVariants,
    ::testing::Values(
        ChipCase{"BlocksOf512", "RZ60320", 0x40000, 0, {}, {"--fill", "0x00"}},
        ChipCase{"SectorSelection", "RZ60320", 0x40000, 0,
                 {{1, 0x1000, 0x1FFF}, {3, 0x3F000, 0x3FFFF}}, {"--fill", "0x00"}},
        ChipCase{"ParameterOffset", "RZ62800", 0x100000, 0x100000, {}, {}},
        ChipCase{"TwoStageKernel", "RZ60120", 0x40000, 0, {}, {"--fill", "0x00"}},
        ChipCase{"NoRunFrameVariant", "RZ4F0100", 0x80000, 0, {}, {}},
        ChipCase{"SpecialSequenceVariant", "RZ4F0C1A", 0x100000, 0, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ faults

struct Fault {
  const char* name;
  std::vector<std::string> simArgs;
  const char* inResult;  // text the result file must hold
};

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, EndAsAFailureWithTheReasonAndWithoutHanging) {
  const Fault& c = GetParam();
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), c.simArgs);
  ASSERT_TRUE(f.ready());
  f.Run({});  // nothing: a usage error, and no result file yet
  // A previous run's success must not survive a failed one.
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x2000, 7)}});
  std::ofstream(f.File("MESSFILE.TXT")) << "OK";
  const RunResult run = f.Run({f.File("data.mhx"), "com1", "no_reset"}, 90);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1);
  const std::string result = f.Result();
  EXPECT_EQ(result.rfind("NG\r\n", 0), 0u) << result;
  EXPECT_TRUE(Contains(result, c.inResult)) << result;
  EXPECT_NE(run.stderrText, "");  // the failure is told on standard error
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Faults,
    ::testing::Values(
        Fault{"VerifyFailure", {"--verify-fail", "0x1234"}, " No.013 Program error"},
        Fault{"CrcErrorsOnEveryBlock", {"--crc-error-every", "1"}, "It was canceled"},
        Fault{"BoardNotInBootMode", {"--no-reset-answer"}, " No.003 timeout error"},
        Fault{"SilentBoardMidTransfer", {"--silent-after", "2"}, " No.003 timeout error"},
        Fault{"HangUpMidTransfer", {"--hangup-after", "2"}, "NG"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BatchFaults, ByteTheEraseCannotClearStopsTheRunBeforeProgramming) {
  // Device window 0x100000..0x1FFFFF; the stuck byte is file address 0x2A0F6.
  BoardFixture f("RZ62800", ParameterText(0, 0x100000, 0x100000),
                 {"--fill", "0x00", "--stuck", "12A0F6", "--erase-seconds", "0.5"});
  ASSERT_TRUE(f.ready());
  WriteHexFile(f.File("data.mhx"), {{0x2A000, Pattern(0x400, 13)}});
  const RunResult run = f.Run({f.File("data.mhx"), "com1", "no_reset"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1);
  const std::string result = f.Result();
  EXPECT_EQ(result.rfind("NG\r\n", 0), 0u) << result;
  EXPECT_TRUE(Contains(result, "A flash isn't erased")) << result;
  // The aligned word, as the program sees it (less the offset), and its four bytes.
  EXPECT_TRUE(Contains(result, "\r\n ErrorAddress : 0x0002A0F4")) << result;
  EXPECT_TRUE(Contains(result, "\r\n Flash      : 0xFFFF00FF")) << result;
  // Erased, and nothing programmed after the failed check.
  std::vector<uint8_t> erased(0x100000, 0xFF);
  erased[0x2A0F6] = 0x00;
  EXPECT_EQ(FirstDifference(f.StopAndDump(), erased), -1);
}

TEST(BatchFaults, CrcRetriesAreAnsweredYesThreeTimesThenNo) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--crc-error-every", "1"});
  ASSERT_TRUE(f.ready());
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x400, 9)}});
  const RunResult run = f.Run({f.File("data.mhx")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.stderrText, "retry 3 of 3")) << run.stderrText;
  EXPECT_FALSE(Contains(run.stderrText, "retry 4 of")) << run.stderrText;
  const std::string result = f.Result();
  EXPECT_TRUE(Contains(result, "CRC error detected in 0x0")) << result;
  // A single argument asks the reset prompt; with nobody to ask, the run goes on.
  EXPECT_TRUE(Contains(run.stderrText, "going on as if OK was pressed")) << run.stderrText;
}

TEST(BatchFaults, OccasionalCrcErrorsAreRetriedAndTheRunSucceeds) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0), {"--crc-error-every", "3"});
  ASSERT_TRUE(f.ready());
  const HexData data = {{0x0, Pattern(0x2000, 11)}};
  WriteHexFile(f.File("data.mhx"), data);
  const RunResult run = f.Run({f.File("data.mhx"), "com1", "no_reset"});
  EXPECT_EQ(run.status, 0) << f.Result();
  EXPECT_EQ(FirstDifference(f.StopAndDump(), Expected(0x100000, 0xFF, data)), -1);
}

TEST(BatchFaults, AFileThatCannotBeDecodedNeverReachesTheBoardOfAnyChip) {
  // 64 KiB of noise where an S-format file is expected.
  for (const char* chip : {"RZ60120", "RZ62400"}) {
    SCOPED_TRACE(chip);
    BoardFixture f(chip, ParameterText(0, 0x40000, 0), {"--fill", "0x5A"});
    ASSERT_TRUE(f.ready());
    const std::vector<uint8_t> noise = Pattern(0x10000, 5);
    std::ofstream(f.File("random.mhx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(noise.data()), static_cast<std::streamsize>(noise.size()));
    const RunResult run = f.Run({f.File("random.mhx"), "com1", "no_reset"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(f.Result(), "file error in 1")) << f.Result();
    // No kernel ever ran, so nothing was erased: the simulator has no window to dump.
    EXPECT_TRUE(f.StopAndDump().empty());
    EXPECT_TRUE(Contains(f.SimErrors(), "no kernel has run")) << f.SimErrors();
  }
}

TEST(BatchFullOperation, FirstStageChipLeavesNoOldDataAboveItsQuickBlankCheck) {
  // Old bytes at 0x145000, above the 0x13FFFF where the first-stage kernel's quick check
  // ends, in a part of the window the file leaves blank.
  vexlor::testing::TempDir scratch;
  const std::string junk = scratch.Write("junk.bin", "sixteen bytes!!!");
  BoardFixture f("RZ4F0E20KA STEP1", ParameterText(0x40000, 0x110000, 0),
                 {"--load", junk + "@145000"});
  ASSERT_TRUE(f.ready());
  const RunResult run = f.Run({f.File("RZ4F0E20KA_STEP1.mhx"), "com1", "no_reset"});
  EXPECT_EQ(run.status, 0) << run.stderrText << f.Result();
  EXPECT_EQ(f.Result(), "OK");
  const std::vector<uint8_t> flash = f.StopAndDump();
  ASSERT_EQ(flash.size(), 0x110000u);
  EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 0x105000, flash.begin() + 0x105010),
            std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(flash[0], 0x5A);  // the file's first byte, at 0x40000
}

TEST(BatchFaults, MissingHexFileIsReportedWithoutTouchingTheBoard) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0));
  ASSERT_TRUE(f.ready());
  const RunResult run = f.Run({f.File("absent.mhx")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(f.Result(), " No.101 Please set \"hex file\"")) << f.Result();
}

}  // namespace
}  // namespace vexlor::e2e

namespace vexlor::e2e {
namespace {

TEST(Versions, EveryProgramPrintsItsNameAndVersionAndNothingElse) {
  vexlor::testing::TempDir dir;
  for (const char* program : {"vexlor", "vexlor-cli", "vexlor-sim"}) {
    const RunResult run =
        RunProgram(std::string(VEXLOR_BIN_DIR) + "/" + program, {"--version"}, dir.path(), 30);
    EXPECT_EQ(run.status, 0) << program << run.stderrText;
    EXPECT_EQ(run.stdoutText, VersionLine(program));
    EXPECT_EQ(run.stderrText, "") << program;
  }
}

// Started where no desktop can be reached (a production PC over ssh): a plain exit 2 that
// points at batch mode, never Qt's abort with its advice to reinstall.
TEST(WindowWithoutDisplay, ExitsWithStatus2AndNamesWhatRunsWithoutOne) {
  vexlor::testing::TempDir dir;
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(var);
  const RunResult run = RunProgram(VEXLOR_BIN_DIR "/vexlor", {"--window"}, dir.path(), 60);
  EXPECT_EQ(run.status, 2) << run.stderrText;
  EXPECT_TRUE(Contains(run.stderrText, "HEX")) << run.stderrText;  // batch mode's usage
  EXPECT_FALSE(Contains(run.stderrText, "einstalling")) << run.stderrText;
}

// A newcomer's port that is not there: the result file says which device and why.
TEST(BatchPort, AMissingDeviceIsNamedWithItsReasonInTheResultFile) {
  BoardFixture f("RZ62400", ParameterText(0, 0x1000, 0));
  ASSERT_TRUE(f.ready());
  std::ofstream(f.File("Customize.ini")) << "[Ports]\r\nCOM2=/dev/vexlor-no-such-port\r\n";
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x100, 3)}});
  const RunResult run = f.Run({f.File("data.mhx"), "com2", "no_reset"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(f.Result(),
            "NG\r\nCOM2 = /dev/vexlor-no-such-port: No such file or directory No.006 Unable to "
            "open COM port.\r\n");
  // Standard error carries it too, once, with the program's name once.
  EXPECT_TRUE(Contains(run.stderrText, "/dev/vexlor-no-such-port: No such file or directory"))
      << run.stderrText;
  EXPECT_FALSE(Contains(run.stderrText, "vexlor: vexlor:")) << run.stderrText;
}

// A USB adapter on Windows is usually COM9 or above: com12 is that port, never COM1 in
// its place; a word that is no port is refused before anything is run, and the last
// run's OK does not stand for it.
TEST(BatchPort, ComAboveEightIsThatPortAndAnUnknownWordIsRefused) {
  BoardFixture f("RZ62400", ParameterText(0, 0x1000, 0));
  ASSERT_TRUE(f.ready());
  std::ofstream(f.File("Customize.ini"))
      << "[Ports]\r\nCOM1=/dev/vexlor-no-such-port\r\nCOM12=" << f.Pty() << "\r\n";
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x100, 3)}});
  const RunResult run = f.Run({f.File("data.mhx"), "com12", "no_reset"});
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_EQ(f.Result(), "OK");

  const RunResult wrong = f.Run({f.File("data.mhx"), "com12", "noreset"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_TRUE(Contains(wrong.stderrText, "vexlor: unknown word 'noreset' after the hex file"))
      << wrong.stderrText;
  EXPECT_EQ(f.Result(),
            "NG\r\nThe command line was refused: unknown word 'noreset' after the hex file (the "
            "port com1 to com256, reset or no_reset)\r\n");
}

TEST(BatchHelp, PrintsUsageAndLeavesTheResultFileAlone) {
  BoardFixture f("RZ62400", ParameterText(0, 0x1000, 0), {});
  ASSERT_TRUE(f.ready());
  const RunResult run = f.Run({"--help"});
  EXPECT_EQ(run.status, 0) << run.stderrText;
  EXPECT_TRUE(run.stdoutText.find("Usage: vexlor") != std::string::npos) << run.stdoutText;
  EXPECT_EQ(f.Result(), "");  // a help request is not a run
  // It names the program directory: the copied program's own folder here.
  EXPECT_TRUE(Contains(run.stdoutText, "\nProgram directory in use: " + f.dir() +
                                           " (the program's own folder, which holds CHIPDEF.INI)\n"))
      << run.stdoutText;
  setenv("VEXLOR_HOME", f.File("").c_str(), 1);
  const RunResult fromHome = RunProgram(VEXLOR_BIN_DIR "/vexlor", {"--help"}, f.dir(), 60);
  unsetenv("VEXLOR_HOME");
  EXPECT_TRUE(Contains(fromHome.stdoutText,
                       "\nProgram directory in use: " + f.dir() + " (from VEXLOR_HOME)\n"))
      << fromHome.stdoutText;
}

TEST(BatchFullOperation, ProgramDirectoryFromTheCommandLine) {
  BoardFixture f("RZ62400", ParameterText(0, 0x100000, 0));
  ASSERT_TRUE(f.ready());
  // The build's own vexlor, whose folder holds CHIPDEF.INI too: the option wins.
  const RunResult run = RunProgram(
      VEXLOR_BIN_DIR "/vexlor",
      {"--program-dir", f.dir(), f.File("sample.mhx"), "com1", "no_reset"}, f.dir(), 60);
  EXPECT_EQ(run.status, 0) << run.stderrText << f.Result();
  EXPECT_EQ(f.Result(), "OK");
}

}  // namespace
}  // namespace vexlor::e2e
