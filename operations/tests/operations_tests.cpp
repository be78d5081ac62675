// The flash command drivers against a scripted kernel and the test clock: byte-exact
// requests, per-chip time limits, stops, and the files Copy writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "feedback/messages.h"
#include "operations/operation_steps.h"
#include "operations/tests/rig.h"
#include "platform/program_dir.h"

namespace vexlor::testing {
namespace {

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// ------------------------------------------------------------------ sector table

TEST(SendSectorTable, SizeFlagAndAddressPairsByChip) {
  struct Case {
    const char* chip;
    size_t size;
    uint8_t flag;
  };
  for (const Case& c : {Case{"RZ60320", 361, 1}, Case{"RZ4F0E20KA STEP2", 640, 1},
                        Case{"RZ4F0E20KA STEP1", 361, 0}, Case{"RZ62400", 3601, 1}}) {
    SCOPED_TRACE(c.chip);
    Rig r(c.chip);
    r.d->sectorSelect = 2;  // any value but 0 selects sectors
    r.d->offset = 0x1000000;
    r.d->sectorTable.sectors[0] = {1, 0x20000, 0x2FFFF};
    r.d->sectorTable.sectors[1] = {0, 0x30000, 0x3FFFF};
    ASSERT_TRUE(r.d->SendSectorTable());
    const auto& w = r.peer.written;
    ASSERT_EQ(w.size(), c.size);
    const size_t count = (c.size - 1) / 9;
    EXPECT_EQ(w[0], c.flag);
    EXPECT_EQ(w[1], 1);
    EXPECT_EQ(w[2], 0);
    const std::vector<uint8_t> pair(w.begin() + 1 + count, w.begin() + 1 + count + 8);
    EXPECT_EQ(pair, (std::vector<uint8_t>{0x00, 0x00, 0x02, 0x01, 0xFF, 0xFF, 0x02, 0x01}));
  }
}

// With writes failing after the fifth byte, exactly five bytes reach the peer: the table is not
// sent on past the failed write, and the call reports the failure.
TEST(SendSectorTable, StopsAtTheFirstFailedWrite) {
  Rig r("RZ60320");
  r.device.failWritesAfter = 5;
  EXPECT_FALSE(r.d->SendSectorTable());
  EXPECT_EQ(r.peer.written.size(), 5u);
}

// ------------------------------------------------------------------ erase

TEST(Erase, SeventySecondsBusyPassesOnlyWhereTheLimitIsNinety) {
  struct Case {
    const char* chip;
    bool erased;
    int bar;
  };
  for (const Case& c : {Case{"RZ60320_WR", true, 141}, Case{"RZ60320", false, 39}}) {
    SCOPED_TRACE(c.chip);
    Rig r(c.chip);
    // One busy byte each second for seventy seconds, then done at 70 s plus 1 µs. On the test
    // clock this is past a 60-second erase limit but inside a 90-second one.
    for (int s = 0; s < 70; ++s) r.Send({kBusy}, s * 1000000LL + 1);
    r.Send({kDone}, 70 * 1000000LL + 1);
    EXPECT_EQ(r.d->EraseFlash(false), c.erased);
    EXPECT_EQ(r.d->progress->high(), c.bar);
    if (c.erased) {
      EXPECT_EQ(r.Result(), "NG\r\nIt Erased a flash");
      EXPECT_EQ(r.d->progress->position(), c.bar);
      EXPECT_TRUE(r.device.IsOpen());
    } else {
      EXPECT_TRUE(Contains(r.Result(), " No.003 timeout error"));
      EXPECT_FALSE(r.device.IsOpen());  // severity 3: a new download is needed
      // The limit is 60 s on RZ60320, so the wait gives up near there, well before the done that
      // comes at 70 s.
      EXPECT_LT(r.clock.ElapsedUs(), 63 * 1000000LL);
    }
  }
}

TEST(Waits, AnAnswerThatArrivesAfterTheLimitIsStillATimeOut) {
  // Silent, then "done" just after the limit has been passed (RZ60320: erase 60 s; the
  // blank checks 60 s and 10 s).
  struct Case {
    const char* name;
    int limit;
    // Runs the command: true when it ended as that command ends on a time-out.
    std::function<bool(Rig&)> timedOut;
  };
  const Case cases[] = {
      {"erase", 60, [](Rig& r) { return !r.d->EraseFlash(false); }},
      {"blank check", 60,
       [](Rig& r) { return r.d->BlankCheck(false) == BlankResult::TimedOut; }},
      {"quick blank check", 10,
       [](Rig& r) { return r.d->QuickBlankCheck() == QuickBlank::Failed; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r("RZ60320");
    // Done arrives one second and 50 ms after the limit, e.g. at 61.05 s for the 60-second erase.
    // A late answer still counts as a time-out.
    r.Send({kDone}, (c.limit + 1) * 1000000LL + 50000);
    EXPECT_TRUE(c.timedOut(r));
    EXPECT_TRUE(Contains(r.Result(), " No.003 timeout error"));
  }
}

// SetWindow(0, 0x40000, 0x100000): start 0, size 0x40000, offset 0x100000. The request names
// device addresses, little-endian: start 0x00100000 and end 0x0013FFFF.
TEST(Erase, RequestCarriesTheRangeAndTheTable) {
  Rig r("RZ60320");
  r.SetWindow(0, 0x40000, 0x100000);
  r.Send({kDone});
  ASSERT_TRUE(r.d->EraseFlash(true));
  const auto& w = r.peer.written;
  // The 9-byte request (command 0x38, start, end) comes first, followed by the 361-byte sector
  // table that RZ60320 sends.
  ASSERT_EQ(w.size(), 9u + 361u);
  EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 9),
            (std::vector<uint8_t>{0x38, 0x00, 0x00, 0x10, 0x00, 0xFF, 0xFF, 0x13, 0x00}));
  EXPECT_EQ(r.d->progress->text(), "Full Operation -  Erasing");
  // EraseFlash(true) is the Full Operation form: it uses the Full Operation text and leaves the
  // result file unwritten.
  EXPECT_FALSE(std::filesystem::exists(r.dir.File("MESSFILE.TXT")));  // no message inside FO
}

TEST(Erase, AnswersOtherThanDoneAreReportedByKind) {
  struct Case {
    uint8_t answer;
    const char* message;
  };
  for (const Case& c : {Case{'3', " No.003 timeout error"}, Case{'4', " No.018 Erase error"},
                        Case{'7', " No.011 Communication error"}}) {
    Rig r("RZ62400");
    // A busy byte first, then the answer under test. '3', '4' and '7' each map to their own
    // numbered message.
    r.Send({kBusy, c.answer});
    EXPECT_FALSE(r.d->EraseFlash(false));
    const std::string result = r.Result();
    EXPECT_TRUE(Contains(result, c.message)) << result;
    EXPECT_TRUE(Contains(result, Format("ERROR !!    ERASE ERROR MCU : %02XH", c.answer)) ||
                Contains(result, Format("ERASE ERROR MCU : %02XH", c.answer)))
        << result;
  }
}

TEST(Erase, FailureAnswerLosesTheKernelAndAsksToDownloadAgain) {
  // The flash is in an unknown state after '4': the window must not let the next command
  // run on the old kernel.
  Rig r("RZ62400");
  r.d->writeEnable = true;
  // The Erase control is switched on the way a finished download does it. The test can then see
  // the '4' answer switch it off again.
  r.d->ApplyDownloadedEnabling();
  ASSERT_TRUE(r.d->controls.IsEnabled(Control::Erase));
  r.Send({kBusy, '4'});
  EXPECT_FALSE(r.d->OnErase());
  EXPECT_FALSE(r.device.IsOpen());
  EXPECT_FALSE(r.d->kernelLoaded);
  EXPECT_FALSE(r.d->controls.IsEnabled(Control::Erase));
  EXPECT_TRUE(r.d->controls.IsEnabled(Control::Download));
  const ProgressRecord* p = r.ui.LastProgress();
  EXPECT_EQ(p->icon, Icon::Error);
  ASSERT_GE(p->texts.size(), 2u);
  EXPECT_TRUE(Contains(p->texts[p->texts.size() - 2], " No.018 Erase error"));
  EXPECT_EQ(p->texts.back(), "Please redo from download operation");
}

TEST(Erase, BurnInBeforeADownloadGoesThroughTheBootLoader) {
  // Nothing is downloaded beforehand (kernelLoaded stays false), so the erase goes to the boot
  // loader after a reset prompt.
  Rig r("RZ4F0110", {}, false);
  r.Send({0x11, 0x21, 0x20, 0x20, 0x21});  // sync, frame accepted, busy, busy, done
  EXPECT_TRUE(r.d->EraseFlash(false));
  ASSERT_FALSE(r.ui.messages.empty());
  EXPECT_EQ(r.ui.messages[0].text,
            "Please reset the microcontroller on userboard.\nThen push OK button.");
  EXPECT_EQ(r.ui.messages[0].caption, "vexlor");
  EXPECT_EQ(r.ui.messages[0].buttons, Buttons::OkCancel);
  EXPECT_EQ(r.ui.messages[0].owner, Owner::Progress);
  const auto& w = r.peer.written;
  // Only the byte 0x18 and one ten-byte frame go out. The kernel is never loaded, and the link
  // stays open for the next command.
  ASSERT_EQ(w.size(), 11u);
  EXPECT_EQ(w[0], 0x18);
  EXPECT_EQ(std::vector<uint8_t>(w.begin() + 1, w.end()),
            (std::vector<uint8_t>{0x20, 0, 0, 0, 0, 0, 0x10, 0, 0, 0x30}));
  const auto& texts = r.ui.LastProgress()->texts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), " Erasing(burnin)"), texts.end());
  EXPECT_TRUE(r.device.IsOpen());
  EXPECT_FALSE(r.d->kernelLoaded);
}

TEST(Erase, BurnInCancelledAtTheResetPromptClosesTheLink) {
  Rig r("RZ4F0100", {}, false);
  r.ui.answers = {Answer::Cancel};
  // Cancel at the reset prompt sends nothing at all and closes the link.
  EXPECT_FALSE(r.d->EraseFlash(false));
  EXPECT_TRUE(r.peer.written.empty());
  EXPECT_FALSE(r.device.IsOpen());
}

// ------------------------------------------------------------------ blank check

TEST(BlankCheck, NotBlankNamesTheAddressLessTheOffsetExceptOnTheFirstStageChip) {
  struct Case {
    const char* chip;
    bool fullOperation;
    const char* address;
    Icon icon;
  };
  for (const Case& c : {Case{"RZ62400", false, "0x00000040", Icon::Information},
                        Case{"RZ62400", true, "0x00000040", Icon::Exclamation},
                        Case{"RZ4F0E20KA STEP1", false, "0x00100040", Icon::Information}}) {
    SCOPED_TRACE(c.chip);
    Rig r(c.chip);
    r.SetWindow(0, 0x100000, 0x100000);
    // Busy, failed, then a big-endian address 0x00100040 and four flash bytes. With offset
    // 0x100000 the report shows 0x40, except on the first-stage chip, which keeps the raw address.
    r.Send({kBusy, kFailed, 0x00, 0x10, 0x00, 0x40, 0x12, 0x34, 0x56, 0x78, 0x00});
    EXPECT_EQ(r.d->BlankCheck(c.fullOperation), BlankResult::Failed);
    const std::string result = r.Result();
    EXPECT_TRUE(Contains(result, "A flash isn't erased")) << result;
    EXPECT_TRUE(Contains(result, std::string("\r\n ErrorAddress : ") + c.address)) << result;
    EXPECT_TRUE(Contains(result, "\r\n Flash      : 0x12345678")) << result;
    EXPECT_EQ(r.ui.LastProgress()->icon, c.icon);
    EXPECT_TRUE(r.device.IsOpen());
  }
}

TEST(BlankCheck, SilentKernelTimesOutAfterSixtySeconds) {
  Rig r("RZ62400");
  // Nothing is queued, so the kernel stays silent. The test clock must end between 60 and 62
  // seconds.
  EXPECT_EQ(r.d->BlankCheck(false), BlankResult::TimedOut);
  EXPECT_TRUE(Contains(r.Result(), " No.003 timeout error"));
  EXPECT_GE(r.clock.ElapsedUs(), 60 * 1000000LL);
  EXPECT_LT(r.clock.ElapsedUs(), 62 * 1000000LL);
}

TEST(QuickBlankCheck, FirstStageChipSendsTheShorterEndThenChecksTheRest) {
  Rig r("RZ4F0E20KA STEP1");
  r.Send({kDone});
  // One done for each of the two quick-check requests; the second arrives 1000 µs later.
  r.Send({kDone}, 1000);
  EXPECT_EQ(r.d->QuickBlankCheck(), QuickBlank::Blank);
  const auto& w = r.peer.written;
  EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 9),
            (std::vector<uint8_t>{0x48, 0x00, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0x13, 0x00}));
  // The kernel's bytes stay as they are; 140000..14FFFF follows as a request of its own
  // (after the 361-byte sector table).
  ASSERT_EQ(w.size(), 2u * (9 + 361));
  // Offset 370 is 9 + 361, the end of the first request and its table. The second request covers
  // 0x140000 to 0x14FFFF.
  EXPECT_EQ(std::vector<uint8_t>(w.begin() + 370, w.begin() + 379),
            (std::vector<uint8_t>{0x48, 0x00, 0x00, 0x14, 0x00, 0xFF, 0xFF, 0x14, 0x00}));
}

TEST(QuickBlankCheck, ResultsByAnswer) {
  struct Case {
    std::vector<uint8_t> answer;
    QuickBlank result;
  };
  // kFailed followed by nine bytes means not blank. An unknown answer ('7') or silence (no bytes)
  // means the check failed.
  for (const Case& c : {Case{{kFailed, 1, 2, 3, 4, 5, 6, 7, 8, 9}, QuickBlank::NotBlank},
                        Case{{'7'}, QuickBlank::Failed}, Case{{}, QuickBlank::Failed}}) {
    Rig r("RZ62400");
    r.Send(c.answer);
    EXPECT_EQ(r.d->QuickBlankCheck(), c.result);
  }
}

// ------------------------------------------------------------------ flash window

TEST(FlashWindow, EveryCommandRefusesAWindowOrSectorOutsideTheAddressSpaceBeforeTouchingTheBoard) {
  struct Bad {
    const char* name;
    std::function<void(Rig&)> set;
    const char* named;
  };
  // 0xFFFFF000 + 0x100000 passes 2^32, so the window wraps. A sector reaching 0x7FFFFFFF leaves
  // the window. A problem noted while reading the file is reported as it stands.
  const Bad bads[] = {
      {"window wraps",
       [](Rig& r) { r.SetWindow(0, 0x100000, 0xFFFFF000); },
       "STARTADDRESS=0 with ROMSIZE=100000 and OFFSET=FFFFF000 ends past the address space"},
      {"sector walks to 7FFFFFFF",
       [](Rig& r) {
         r.d->sectorSelect = 1;
         r.d->sectorTable.sectors[0] = {1, 0, 0x7FFFFFFF};
       },
       "SA000_STARTADDRESS=0 to SA000_ENDADDRESS=7FFFFFFF leaves the flash window 0 to FFFFF"},
      {"value cut when read",
       [](Rig& r) { r.d->parameterValueProblem = "OFFSET=FFFFF000 is beyond the largest value"; },
       "OFFSET=FFFFF000 is beyond the largest value"},
  };
  const std::pair<const char*, std::function<bool(WriterDialog&)>> commands[] = {
      {"download", [](WriterDialog& d) { return d.OnDownload(); }},
      {"erase", [](WriterDialog& d) { return d.OnErase(); }},
      {"blank", [](WriterDialog& d) { return d.OnBlankCheck(); }},
      {"program", [](WriterDialog& d) { return d.OnProgramVerify(); }},
      {"read", [](WriterDialog& d) { return d.OnReadCompare(); }},
      {"full", [](WriterDialog& d) { return d.RunFullOperation(); }},
  };
  // Every bad setting is tried against every command: 3 × 6 = 18 runs, each on a fresh Rig.
  for (const Bad& bad : bads)
    for (const auto& [name, run] : commands) {
      SCOPED_TRACE(std::string(bad.name) + " / " + name);
      Rig r("RZ60320", {"x.mhx", "no_reset"});
      // The hex file holds only an end record, so each command has a file to open. Any refusal
      // then comes from the window check.
      r.d->hexFilePath = r.dir.Write("x.mhx", "S9030000FC\r\n");
      bad.set(r);
      EXPECT_FALSE(run(*r.d));
      // The refusal happens before a single byte reaches the board.
      EXPECT_TRUE(r.peer.written.empty());
      EXPECT_TRUE(Contains(r.Result(), std::string("parameter file error: ") + bad.named))
          << r.Result();
    }
}

// ------------------------------------------------------------------ program

TEST(ProgramAndVerify, BlankImageSendsNothingAndEndsNormally) {
  Rig r("RZ62400");
  // An empty MemoryImage is all blank. No block is sent, yet the bar still steps through all 1024
  // blocks.
  r.d->image = std::make_unique<MemoryImage>();
  EXPECT_TRUE(r.d->ProgramAndVerify(false));
  EXPECT_TRUE(r.peer.written.empty());
  EXPECT_EQ(r.d->progress->position(), 1024);
  EXPECT_EQ(r.Result(), "NG\r\nThe Programming ended normally");
}

TEST(ProgramAndVerify, CrcRetryResendsTheSameBlockWithTheAddressAsSent) {
  Rig r("RZ60320");
  // RZ60320 sends 512-byte blocks (9 + 514 bytes per request). A 0x400 window gives two blocks,
  // and only the first holds data.
  r.SetWindow(0, 0x400, 0x1000);
  r.d->image = std::make_unique<MemoryImage>();
  r.d->image->bytes[0] = 0x12;
  // Answers: ready, CRC error, then after the retry ready and done. The prompt shows 0x1000, which
  // is address 0 plus the offset.
  r.Send({kDone, kCrcError, kDone, kDone});
  EXPECT_TRUE(r.d->ProgramAndVerify(true));
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(r.ui.messages[0].text, "CRC error detected in 0x1000\nretry?");
  EXPECT_EQ(r.ui.messages[0].caption, "crc checking");
  const auto& w = r.peer.written;
  // Two identical requests: the retried block carries the same header as the first send.
  ASSERT_EQ(w.size(), 2u * (9 + 514));
  EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 9),
            std::vector<uint8_t>(w.begin() + 523, w.begin() + 532));
  EXPECT_EQ(r.d->progress->position(), 2);  // the retry did not step the bar
  EXPECT_EQ(r.Result(), "OK");
}

TEST(StopRequest, EraseAndBlankCheckRunToTheirEndThenStopCanceledNotAsSuccess) {
  struct Case {
    const char* name;
    uint8_t command;
    std::function<bool(WriterDialog&)> run;
  };
  const Case cases[] = {
      {"erase", kCmdErase, [](WriterDialog& d) { return d.EraseFlash(false); }},
      {"blank check", kCmdBlankCheck,
       [](WriterDialog& d) { return d.BlankCheck(false) == BlankResult::Blank; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r("RZ62400");
    r.ui.stopRequested = true;  // Ctrl-C or SIGTERM came while the command ran
    // The stop comes before the run starts. Three busy seconds still pass, then done: the command
    // is sent and its answer awaited, and only then does it stop.
    for (int s = 0; s < 3; ++s) r.Send({kBusy}, s * 1000000LL + 1);
    r.Send({kDone}, 3 * 1000000LL + 1);
    EXPECT_FALSE(c.run(*r.d));
    ASSERT_FALSE(r.peer.written.empty());
    EXPECT_EQ(r.peer.written.front(), c.command) << "the request was not sent";
    EXPECT_GE(r.clock.ElapsedUs(), 3 * 1000000LL) << "the answer was not awaited";
    EXPECT_EQ(r.ui.LastProgress()->text, "It was canceled");
    EXPECT_FALSE(std::filesystem::exists(r.dir.File("MESSFILE.TXT"))) << r.Result();
    EXPECT_TRUE(r.device.IsOpen());
  }
}

TEST(ProgramAndVerify, CancelDuringTheBlockWaitStopsWithItWasCanceled) {
  Rig r("RZ62400");
  r.d->image = std::make_unique<MemoryImage>();
  // Byte 5000 lies in the 1024-byte block at 4096, so blocks 0–3 are skipped as blank.
  r.d->image->bytes[5000] = 0;
  r.Send({kDone});  // ready for the block, then silence
  // Cancel once more than the 9-byte request header has gone out, i.e. while the block is being
  // sent or answered.
  r.cancelWhen = [&r] { return r.peer.written.size() > 9; };
  EXPECT_FALSE(r.d->ProgramAndVerify(false));
  EXPECT_EQ(r.ui.LastProgress()->text, "It was canceled");
  EXPECT_EQ(r.ui.LastProgress()->buttonLabel, "OK");
  // The last purge clears both directions, so bytes left over are dropped before the next command.
  EXPECT_EQ(r.device.purgeMasks.back(), kPurgeTxClear | kPurgeRxClear);
  EXPECT_FALSE(std::filesystem::exists(r.dir.File("MESSFILE.TXT")));
  EXPECT_TRUE(r.device.IsOpen());
}

TEST(ProgramAndVerify, DeclinedCrcRetryInBatchModeLeavesAFailureInTheResultFile) {
  // The Rig gets an image file name, the mode in which the test name says the run is batch.
  // Declining the CRC retry (Answer::No) writes a canceled result rather than a pass.
  Rig r("RZ60320", {"image.mhx"});
  r.SetWindow(0, 0x200, 0);
  r.d->image = std::make_unique<MemoryImage>();
  r.d->image->bytes[0] = 0;
  r.ui.answers = {Answer::No};
  r.Send({kDone, kCrcError});
  EXPECT_FALSE(r.d->ProgramAndVerify(true));
  EXPECT_EQ(r.Result(), "NG\r\nIt was canceled\r\n");
}

TEST(ProgramAndVerify, SectorModeVisitsOnlySelectedSectorsWithThePromptLessTheOffset) {
  Rig r("RZ60320");
  // Window 0x40000 at offset 0x100. Sector 1 covers 0x2000–0x23FF, two 512-byte blocks, and only
  // these are visited.
  r.SetWindow(0, 0x40000, 0x100);
  r.d->sectorSelect = 2;  // shown as "Enable": every command works sector by sector
  r.d->sectorTable.sectors[1] = {1, 0x2000, 0x23FF};
  r.d->image = std::make_unique<MemoryImage>();
  for (auto& b : r.d->image->bytes) b = 0;  // every block has data
  r.Send({kDone, kCrcError, kDone, kDone, kDone, kDone});
  EXPECT_TRUE(r.d->ProgramAndVerify(false));
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(r.ui.messages[0].text, "CRC error detected in 0x2000\nretry?");
  // Three requests: two blocks plus the retry of the first after its CRC error.
  EXPECT_EQ(r.peer.written.size(), 3u * (9 + 514));
  EXPECT_EQ(r.ui.LastProgress()->title, "2 / 2 (Sector Select=1)");
}

TEST(ProgramAndVerify, BlockAtTheWindowsEndIsCountedInTheBar) {
  Rig r("RZ60320");
  // A 0x201 window: block 0x000 is whole, and block 0x200 holds just the last byte. Both are sent,
  // so the bar reads 2 / 2.
  r.SetWindow(0, 0x201, 0);  // one whole block, and one that starts at the last byte
  r.d->image = std::make_unique<MemoryImage>();
  r.d->image->bytes[0] = 0x11;
  r.d->image->bytes[0x200] = 0x22;
  r.Send({kDone, kDone, kDone, kDone});
  EXPECT_TRUE(r.d->ProgramAndVerify(false));
  EXPECT_EQ(r.peer.written.size(), 2u * (9 + 514));
  EXPECT_EQ(r.ui.LastProgress()->title, "2 / 2");
}

// A 256 KiB image at the start of a 1 MiB flash at 115200 baud: the 768 blank blocks
// after it pass in no time, so they must count neither as sent nor as still to send.
TEST(ProgramAndVerify, SpeedAndTimeLeftCountOnlyTheBlocksThatAreSent) {
  Rig r("RZ62400");
  r.d->image = std::make_unique<MemoryImage>();
  // 0x40000 bytes of data are 256 RZ62400 blocks of 1024 bytes each; the other 768 stay blank.
  std::fill(r.d->image->bytes.begin(), r.d->image->bytes.begin() + 0x40000, 0);
  for (int i = 0; i < 256; ++i) r.Send({kDone, kDone});
  struct Sample {
    int64_t ms;
    int position;
    double rate;
    int64_t left;
  };
  std::vector<Sample> samples;
  // The rig's own pump, which presses OK, is kept and called after each sample is taken.
  const auto acknowledge = r.ui.onPump;
  r.ui.onPump = [&] {
    const ProgressDialog* p = r.d->progress.get();
    if (p && p->rate().Ready())
      samples.push_back({r.clock.ElapsedUs() / 1000, p->position(), p->rate().BytesPerSecond(),
                         p->rate().SecondsLeft()});
    acknowledge();
  };
  EXPECT_TRUE(r.d->ProgramAndVerify(false));
  EXPECT_EQ(r.peer.written.size(), 256u * (9 + 1026));
  const int64_t endMs = r.clock.ElapsedUs() / 1000;
  ASSERT_FALSE(samples.empty());
  EXPECT_GT(samples.back().position, 256);  // figures were shown over the blank stretch too
  for (const Sample& s : samples) {
    // Never more than the line carries: 115200 baud is 11520 bytes a second.
    EXPECT_LE(s.rate, 11520.0) << "at block " << s.position;
    // Seconds left must agree with the time that actually remained, to within 1.5 s.
    EXPECT_NEAR(static_cast<double>(s.left), (endMs - s.ms) / 1000.0, 1.5)
        << "at block " << s.position;
  }
  EXPECT_EQ(r.d->progress->position(), 1024);
}

// A report or a stop that takes over the window ends the transfer: its speed and time
// left must not stay in the title under the message.
TEST(ProgramAndVerify, ReportOrStopLeavesTheCounterWithoutSpeedAndTimeLeft) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "stopped" : "failed");
    Rig r("RZ62400");
    r.d->image = std::make_unique<MemoryImage>();
    // 0x8000 bytes are 32 data blocks. Twenty are answered fully; then the run either stops at
    // position 20 or gets '7' after the next block is ready.
    std::fill(r.d->image->bytes.begin(), r.d->image->bytes.begin() + 0x8000, 0);
    for (int i = 0; i < 20; ++i) r.Send({kDone, kDone});
    if (cancel)
      r.cancelWhen = [&r] { return r.d->progress->position() >= 20; };
    else
      r.Send({kDone, '7'});  // an answer no kernel gives: a program error
    bool figuresShown = false;
    std::string titleUnderMessage;
    const auto acknowledge = r.ui.onPump;
    r.ui.onPump = [&] {
      const ProgressDialog* p = r.d->progress.get();
      if (!p) return;
      // An inactive or Cancel button means the transfer is still running. The first title seen
      // under another button is the one left under the message.
      if (!p->buttonActive() || p->buttonLabel() == "Cancel")
        figuresShown = figuresShown || Contains(p->title(), " left");
      else if (titleUnderMessage.empty())
        titleUnderMessage = p->title();
      acknowledge();
    };
    EXPECT_FALSE(r.d->ProgramAndVerify(false));
    EXPECT_TRUE(figuresShown);
    EXPECT_EQ(titleUnderMessage, "20 / 1024");
  }
}

// ------------------------------------------------------------------ read and compare

TEST(ReadAndCompare, ReservedTopIgnoresDifferencesOnlyInItsTwoWords) {
  struct Case {
    const char* chip;
    uint32_t offset;
    bool identical;
  };
  // With an offset the window lies above the chip's flash top: its words all count.
  for (const Case& c : {Case{"RZ4F0C1C", 0, true}, Case{"RZ4F0C1C", 0x100000, false},
                        Case{"RZ62400", 0, false}}) {
    SCOPED_TRACE(std::string(c.chip) + " offset " + std::to_string(c.offset));
    Rig r(c.chip);
    r.SetWindow(0xFFE00, 0x200, c.offset);
    r.d->image = std::make_unique<MemoryImage>();
    std::vector<uint8_t> flash(512, 0xFF);
    flash[0x1FE] = 0x00;  // address 0xFFFFE (less the offset)
    r.SendReadBlock(flash);
    r.d->ReadAndCompare();
    const std::string result = r.Result();
    if (c.identical) {
      EXPECT_EQ(result, "NG\r\nThe flash and the hex file are identical");
    } else {
      EXPECT_TRUE(Contains(result, "There is a point of difference")) << result;
      EXPECT_TRUE(Contains(result, " ErrorAddress : 0x000FFFFC")) << result;
      // The word at 0xFFFFC holds the bytes FF FF 00 FF in address order. It is shown as
      // 0xFFFF00FF.
      EXPECT_TRUE(Contains(result, " Flash      : 0xFFFF00FF")) << result;
      EXPECT_TRUE(Contains(result, " HexFile   : 0xFFFFFFFF")) << result;
    }
  }
}

TEST(ReadAndCompare, ReservedTopIsExactlyTheWords0xFFFF8And0xFFFFC) {
  struct Case {
    uint32_t byte;         // the one flash byte that differs from the image
    const char* reported;  // the word's address in the report, or nullptr when ignored
  };
  // 0xFFFF0 and 0xFFFF7 lie in words 0xFFFF0 and 0xFFFF4 and are reported. 0xFFFF8 and 0xFFFFF
  // fall in the two ignored words. 0x100000 is past the top and is reported.
  for (const Case& c : {Case{0xFFFF0, "0x000FFFF0"}, Case{0xFFFF7, "0x000FFFF4"},
                        Case{0xFFFF8, nullptr}, Case{0xFFFFF, nullptr},
                        Case{0x100000, "0x00100000"}}) {
    SCOPED_TRACE(Format("difference at 0x%X", c.byte));
    Rig r("RZ4F0C1C");
    r.SetWindow(0xFFE00, 0x400, 0);  // the last block below the top and the first above it
    r.d->image = std::make_unique<MemoryImage>();
    for (uint32_t block : {0xFFE00u, 0x100000u}) {
      std::vector<uint8_t> flash(512, 0xFF);
      // The zero byte goes only into the block that holds it; the other block stays all 0xFF.
      if (c.byte >= block && c.byte < block + 512) flash[c.byte - block] = 0x00;
      r.SendReadBlock(flash);
    }
    r.d->ReadAndCompare();
    if (c.reported)
      EXPECT_TRUE(Contains(r.Result(), std::string(" ErrorAddress : ") + c.reported))
          << r.Result();
    else
      EXPECT_EQ(r.Result(), "NG\r\nThe flash and the hex file are identical");
  }
}

TEST(ReadAndCompare, FailuresAreClassifiedByOutcome) {
  struct Case {
    std::vector<uint8_t> answer;
    const char* message;
  };
  // Silence is a time-out and '9' a read error; the link is closed after either.
  for (const Case& c : {Case{{}, " No.003 timeout error"}, Case{{'9'}, " No.012 Read error"}}) {
    Rig r("RZ62400");
    r.SetWindow(0, 0x200, 0);
    r.d->image = std::make_unique<MemoryImage>();
    r.Send(c.answer);
    r.d->ReadAndCompare();
    EXPECT_TRUE(Contains(r.Result(), c.message)) << r.Result();
    EXPECT_FALSE(r.device.IsOpen());
  }
}

// ------------------------------------------------------------------ copy

struct CopyRig : Rig {
  CopyRig() : Rig("RZ62400") {
    // Only sectors 2 and 5 remain selected, each 0x400 bytes, i.e. two 512-byte blocks apiece:
    // four blocks in all.
    d->sectorSelect = 1;
    d->sectorTable.sectors[2] = {1, 0x800, 0xBFF};
    d->sectorTable.sectors[5] = {1, 0x1400, 0x17FF};
    SetWindow(0, 0x2000, 0x100000);
    d->sectorTable.sectors[0] = {0, 0, 0};
  }
  // Four blocks, each filled with its number.
  void SendBlocks(int n) {
    // Block i is filled with i + 1, so the blocks read 1, 2, 3, 4.
    for (int i = 0; i < n; ++i) SendReadBlock(std::vector<uint8_t>(512, static_cast<uint8_t>(i + 1)));
  }
};

TEST(Copy, BinaryFileHoldsTheSelectedSectorsBackToBack) {
  CopyRig r;
  const std::string out = r.dir.File("flash.BIN");
  r.ui.files = {out};
  r.SendBlocks(4);
  r.d->hexFilePath = r.dir.File("image.mhx");
  r.d->CopyFlashToFile();
  EXPECT_EQ(r.Result(), "NG\r\nThe Copy ending");
  const std::string bytes = ReadFile(out);
  // 2048 bytes is four 512-byte blocks with no gap for sectors 3 and 4.
  ASSERT_EQ(bytes.size(), 2048u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i * 512], static_cast<char>(i + 1));
  // The requests name the device addresses, offset included.
  const auto& w = r.peer.written;
  EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 5),
            (std::vector<uint8_t>{0x28, 0x00, 0x08, 0x10, 0x00}));
  const FileRequest& req = r.ui.fileRequests.at(0);
  EXPECT_TRUE(req.save);
  EXPECT_TRUE(req.promptOverwrite);
  // Beside the hex file, named after it: not the hex file itself.
  EXPECT_EQ(req.initialPath, r.dir.path());
  // The name is the hex file's stem with "_read" added, in the same folder as the hex file.
  EXPECT_EQ(req.initialName, "image_read.mhx");
  EXPECT_EQ(req.defaultExtension, "mhx");
  EXPECT_EQ(req.filter,
            "S format files (*.mhx;*.cnv;*.ahx)|*.mhx;*.cnv;*.ahx|bin files(*.bin)|*.bin|all files "
            "(*.*)|*.*||");
}

TEST(Copy, SFormatAddressesAreLessTheOffsetAndJumpBetweenSectors) {
  CopyRig r;
  const std::string out = r.dir.File("flash.mhx");
  r.ui.files = {out};
  r.SendBlocks(4);
  r.d->CopyFlashToFile();
  const std::string text = ReadFile(out);
  EXPECT_EQ(text.rfind("S0", 0), 0u);
  EXPECT_TRUE(Contains(text, "\r\nS214000800")) << text.substr(0, 200);
  // 0x9F0 is the last 16-byte line of the block at 0x800 (0x800 + 0x200 − 0x10).
  EXPECT_TRUE(Contains(text, "\r\nS2140009F0"));
  // The third block is filled with 3, so its line at 0x1400 begins with data "03"; no line at
  // 0x1000 may appear.
  EXPECT_TRUE(Contains(text, "\r\nS2140014000"));
  EXPECT_FALSE(Contains(text, "\r\nS2140010000"));  // nothing from the sectors between
  EXPECT_TRUE(Contains(text, "\r\nS804000000FB\r\n"));
}

TEST(Copy, CancelInAnSFormatCopyLeavesNoFileAndABinaryKeepsItsBlocks) {
  for (const char* name : {"part.mhx", "part.bin"}) {
    SCOPED_TRACE(name);
    CopyRig r;
    const std::string out = r.dir.File(name);
    r.ui.files = {out};
    r.SendBlocks(4);
    // Cancel once the second block has been asked for.
    r.cancelWhen = [&r] { return r.peer.written.size() > 9; };
    r.d->CopyFlashToFile();
    EXPECT_EQ(r.ui.LastProgress()->text, "It was canceled");
    if (IsBinaryFileName(out)) {
      EXPECT_TRUE(FileExists(out));
      // The binary keeps whole 512-byte blocks only; the S-format file is removed entirely.
      EXPECT_EQ(ReadFile(out).size() % 512, 0u);
    } else {
      EXPECT_FALSE(FileExists(out));
    }
  }
}

TEST(Copy, CancelledSaveDialogDoesNothing) {
  CopyRig r;
  // ui.files is empty, so the save dialog counts as cancelled: nothing is sent and no progress
  // window is opened.
  r.d->CopyFlashToFile();
  EXPECT_TRUE(r.peer.written.empty());
  EXPECT_EQ(r.ui.progress.size(), 1u);  // only the rig's own window
}

}  // namespace
}  // namespace vexlor::testing
