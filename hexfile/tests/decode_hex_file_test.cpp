#include <gtest/gtest.h>

#include "app/writer_dialog.h"
#include "feedback/progress_dialog.h"
#include "app/hexfile_report.h"
#include "platform/testing/fake_serial.h"
#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::ReadFile;
using testing::ScriptedUi;
using testing::TempDir;

const std::string kS1 = "S1130000000102030405060708090A0B0C0D0E0F74\n";

class DecodeHexFileTest : public ::testing::Test {
 protected:
  // batch: any command-line argument makes the dialog run unattended.
  std::unique_ptr<WriterDialog> MakeDialog(bool batch) {
    auto d = std::make_unique<WriterDialog>(
        dir.path(), batch ? std::vector<std::string>{"x.mhx"} : std::vector<std::string>{}, ui,
        device, clock);
    // Window: flash at device 0x100000..0x10FFFF with offset 0x100000, so file addresses
    // 0x0..0xFFFF.
    d->offset = 0x100000;
    d->deviceStart = 0x100000;
    d->deviceEnd = 0x10FFFF;
    d->flashSize = 0x10000;
    return d;
  }

  TempDir dir;
  ScriptedUi ui;
  TestClock clock;
  testing::QueuePeer peer;
  testing::FakeSerialDevice device{clock, peer};
};

TEST_F(DecodeHexFileTest, FillsAFreshImageForTheWindowAndShowsProgressText) {
  auto d = MakeDialog(false);
  d->hexFilePath = dir.Write("a.mhx", kS1 + "S9030000FC\n");
  d->progress = std::make_unique<ProgressDialog>(ui, clock, 14);
  d->image = std::make_unique<MemoryImage>();
  d->image->bytes[0x20] = 0x00;  // stale content of an earlier decode

  ASSERT_TRUE(d->DecodeHexFile(true));
  EXPECT_EQ(d->progress->style(), 0);
  EXPECT_EQ(d->progress->text(), "Full Operation -  Decoding HexFile");
  EXPECT_EQ(d->image->imageBase, 0u);
  EXPECT_EQ(d->image->bytes[15], 0x0F);
  EXPECT_EQ(d->image->bytes[0x20], 0xFF);
  EXPECT_TRUE(ui.messages.empty());

  ASSERT_TRUE(d->DecodeHexFile(false));
  EXPECT_EQ(d->progress->text(), " Decoding HexFile");
}

TEST_F(DecodeHexFileTest, ErrorsGoToAMessageBoxOrTheResultFileByMode) {
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "interactive");
    ui.messages.clear();
    auto d = MakeDialog(batch);
    d->hexFilePath = dir.Write("bad.mhx", "S0030000FC\n\nS113FFFF000102030405060708090A0B0C0D0E0F74\n");
    EXPECT_FALSE(d->DecodeHexFile(false));
    if (batch) {
      EXPECT_TRUE(ui.messages.empty());
      EXPECT_NE(ReadFile(dir.File("MESSFILE.TXT")).find("S format decoder decode error in 3"),
                std::string::npos);
    } else {
      ASSERT_EQ(ui.messages.size(), 1u);
      // The decoder's text first, then which file it means.
      EXPECT_EQ(ui.messages[0].text, "decode error in 3\nFile: " + d->hexFilePath);
      EXPECT_EQ(ui.messages[0].caption, "S format decoder");
      EXPECT_EQ(ui.messages[0].buttons, Buttons::Ok);
      EXPECT_EQ(ui.messages[0].icon, Icon::None);
      EXPECT_EQ(ui.messages[0].owner, Owner::Progress);
    }
    ASSERT_TRUE(d->image);  // stays allocated for the caller to drop

    d->hexFilePath = dir.File("missing.mhx");
    ui.messages.clear();
    EXPECT_FALSE(d->DecodeHexFile(false));
    if (batch) {
      EXPECT_NE(ReadFile(dir.File("MESSFILE.TXT")).find("file open error S format decoder"),
                std::string::npos);
    } else {
      ASSERT_EQ(ui.messages.size(), 1u);
      // The window says which of the ways to fail it was, and names the file.
      EXPECT_EQ(ui.messages[0].text, "file open error\nmissing.mhx was not found in " +
                                         dir.path() + "\nFile: " + dir.File("missing.mhx"));
    }
  }
}

TEST_F(DecodeHexFileTest, AddressesOutsideTheWindowAreRefused) {
  auto d = MakeDialog(false);
  // File address 0x10000 is device address 0x110000, one past the end.
  d->hexFilePath = dir.Write("hi.mhx", "S0030000FC\nS2050100000AEF\n");
  EXPECT_FALSE(d->DecodeHexFile(false));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "address error in 2\nFile: " + d->hexFilePath);

  // A flash region larger than the image is refused before the file is read.
  ui.messages.clear();
  d->deviceEnd = d->deviceStart + kImageSize;
  d->hexFilePath = dir.Write("ok.mhx", kS1);
  EXPECT_FALSE(d->DecodeHexFile(false));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("larger than the 16 MiB memory image"), std::string::npos);

  // ROMSIZE 0 at address 0: the end wraps below the start; the window is empty, not large.
  ui.messages.clear();
  d->offset = 0;
  d->deviceStart = 0;
  d->deviceEnd = 0xFFFFFFFF;
  d->flashSize = 0;
  EXPECT_FALSE(d->DecodeHexFile(false));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "address error: the flash window is empty (ROMSIZE 0)");
}

TEST_F(DecodeHexFileTest, FirstStageChipDecodesItsFixedFileInItsFixedWindow) {
  auto d = MakeDialog(false);
  d->chip.name = "RZ4F0E20KA STEP1";
  d->hexFilePath = dir.Write("chosen.bin", std::string(16, '\0'));  // ignored
  dir.Write("RZ4F0E20KA_STEP1.mhx", "S2050400007A7C\nS2051400007A6C\n");
  ASSERT_TRUE(d->DecodeHexFile(false)) << (ui.messages.empty() ? "" : ui.messages[0].text);
  EXPECT_EQ(d->image->imageBase, 0x40000u);
  EXPECT_EQ(d->image->bytes[0], 0x7A);
  EXPECT_EQ(d->image->bytes[0x100000], 0x7A);
}

TEST_F(DecodeHexFileTest, BinaryFilesByNameInAnyCase) {
  auto d = MakeDialog(false);
  d->hexFilePath = dir.Write("DATA.BIN", std::string("\x01\x02\x03", 3));
  ASSERT_TRUE(d->DecodeHexFile(false));
  EXPECT_EQ(d->image->bytes[2], 0x03);
  EXPECT_EQ(d->image->bytes[3], 0xFF);

  // Open failure: only the result file hears of it, in either mode.
  d->hexFilePath = dir.File("gone.bin");
  EXPECT_FALSE(d->DecodeHexFile(false));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_NE(ReadFile(dir.File("MESSFILE.TXT")).find("file open error bin data"), std::string::npos);

  // Longer than the 64 KiB window with data past it: refused, not cut.
  d->hexFilePath = dir.Write("long.bin", std::string(0x10001, '\0'));
  EXPECT_FALSE(d->DecodeHexFile(false));
  ASSERT_EQ(ui.messages.size(), 1u);
  // The binary path's own words, not the S-format decoder's caption.
  EXPECT_EQ(ui.messages[0].caption, "vexlor");
  EXPECT_EQ(ui.messages[0].owner, Owner::Progress);
  EXPECT_EQ(ui.messages[0].text,
            "bin data longer than the flash window: byte 0x10000 lies past its end and is not "
            "blank\nFile: " + d->hexFilePath);
  auto batch = MakeDialog(true);
  batch->hexFilePath = d->hexFilePath;
  EXPECT_FALSE(batch->DecodeHexFile(false));
  EXPECT_EQ(ReadFile(dir.File("MESSFILE.TXT")),
            "NG\r\nbin data longer than the flash window: byte 0x10000 lies past its end and is "
            "not blank");
}

TEST_F(DecodeHexFileTest, IntelHexAndElfByNameWithTheirErrorsShownAsTheDecoders) {
  auto d = MakeDialog(true);
  // Device 0x100000 less the offset: file address 0, as the toolchain linked it.
  d->hexFilePath = dir.Write("app.IHX", ":0400000001020304F2\n:00000001FF\n");
  ASSERT_TRUE(d->DecodeHexFile(false));
  EXPECT_EQ(d->image->bytes[3], 0x04);
  EXPECT_EQ(d->image->bytes[4], 0xFF);

  d->hexFilePath = dir.Write("app.hex", ":0400000001020304F2\n:0100000603F6\n");
  EXPECT_FALSE(d->DecodeHexFile(false));
  EXPECT_EQ(ReadFile(dir.File("MESSFILE.TXT")), "NG\r\nIntel HEX decoder record type error in 2");

  d->hexFilePath = dir.Write("app.axf", "not an executable");
  EXPECT_FALSE(d->DecodeHexFile(false));
#ifdef _WIN32
  EXPECT_EQ(ReadFile(dir.File("MESSFILE.TXT")),
            "NG\r\nELF decoder app.axf: this build reads no ELF files; convert it to "
            "S-records or Intel HEX first (objcopy -O srec app.axf app.mhx)");
#else
  EXPECT_EQ(ReadFile(dir.File("MESSFILE.TXT")), "NG\r\nELF decoder app.axf is not an ELF file");
#endif
  EXPECT_TRUE(ui.messages.empty());
}

// A file without an end record is used, but the user hears of it: a box in the window;
// in batch mode a line on standard error, and every NG result of the run names it while
// "OK" stays exactly "OK".
TEST_F(DecodeHexFileTest, AFileWithoutAnEndRecordIsUsedWithAWarning) {
  const std::string path = dir.Write("cut.mhx", "S0030000FC\n" + kS1);
  const std::string warning =
      "no end record (S7, S8 or S9) after line 2: the file may have been cut short";
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "batch" : "interactive");
    ui.messages.clear();
    auto d = MakeDialog(batch);
    d->hexFilePath = path;
    ASSERT_TRUE(d->DecodeHexFile(false));
    EXPECT_EQ(d->image->bytes[15], 0x0F);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, warning + "\nFile: " + path);
    EXPECT_EQ(ui.messages[0].caption, "S format decoder");
    EXPECT_EQ(ui.messages[0].icon, Icon::Exclamation);
    if (!batch) continue;
    d->Report(Outcome::ProgramFailed);
    EXPECT_NE(ReadFile(dir.File("MESSFILE.TXT"))
                  .find("\r\nS format decoder warning: " + path + ": " + warning + ".\r\n"),
              std::string::npos)
        << ReadFile(dir.File("MESSFILE.TXT"));
    d->Report(Outcome::AllDone);
    EXPECT_EQ(ReadFile(dir.File("MESSFILE.TXT")), "OK");
  }
  // The same file with its end record: nothing to say.
  ui.messages.clear();
  auto d = MakeDialog(false);
  d->hexFilePath = dir.Write("whole.mhx", "S0030000FC\n" + kS1 + "S9030000FC\n");
  ASSERT_TRUE(d->DecodeHexFile(false));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DecodeHexFileTest, OutputFailuresAreShownAsCopyReportsThem) {
  auto d = MakeDialog(false);
  OutputFile s;
  ASSERT_FALSE(s.Open(dir.File("no/dir/x.mhx")));
  ReportOutputFailure(*d, s);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "ERROR : OPEN FILE ERROR");
  EXPECT_EQ(ui.messages[0].caption, "Zuvor Oziruz Ozozar");
  EXPECT_EQ(ui.messages[0].icon, Icon::Exclamation);
  EXPECT_EQ(ui.messages[0].owner, Owner::Main);

  OutputFile full([](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  });
  ASSERT_TRUE(full.Open(dir.File("f.mhx")));
  full.WriteHeader();
  EXPECT_FALSE(full.Finish());
  ReportOutputFailure(*d, full);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].text, "ERROR : DISK FULL ERROR");
  EXPECT_EQ(ui.messages[1].owner, Owner::Progress);

  OutputFile b;
  ASSERT_FALSE(b.Open(dir.File("no/dir/x.bin")));
  ReportOutputFailure(*d, b);
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_NE(ReadFile(dir.File("MESSFILE.TXT")).find("file open error bin data"), std::string::npos);
}

}  // namespace
}  // namespace vexlor
