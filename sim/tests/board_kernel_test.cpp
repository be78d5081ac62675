// The running kernel: erase, blank check, write and read blocks, the extension stage of
// the two-stage chip, and the faults the program's options switch on.
#include <gtest/gtest.h>

#include "sim/tests/board_bench.h"

namespace vexlor::sim {
namespace {

using namespace testbench;

// A board with a running kernel, the host at the kernel rate.
struct Running : Bench {
  // Downloads a kernel with crystal 0 and window 0..0xFFFFF and confirms 19200. A failure is only
  // an EXPECT, so the test body still runs.
  explicit Running(const BoardConfig& c, const Bytes& kernel = KernelImage())
      : Bench(c) {
    EXPECT_EQ(Download(*this, kernel, kKernelRate0), "");
  }
  int count() const { return TraitsOf(board.config().chip).sectorTableCount; }
  int blockSize() const { return TraitsOf(board.config().chip).blockSize; }
  // Erase or blank check of start..end without sector selection.
  void RangeCommand(uint8_t cmd, uint32_t start, uint32_t end) {
    // The table has flag 0, all enables 0 and zero address pairs. Its size is 1 + 9 × count, so 40
    // sectors give 361 bytes.
    SendEach(Request(cmd, start, end));
    SendEach(SectorTable(count(), false, {}, {}));
  }
  // The request must be answered kDone before the frame goes out, else this returns 0. After the
  // frame, busy bytes are skipped. A kFailed answer is followed by 9 detail bytes.
  uint8_t WriteBlock(uint32_t address, const Bytes& data, Bytes* details = nullptr) {
    SendEach(Request(kCmdWriteBlock, address, 0));
    if (Read(1) != Bytes{kDone}) return 0;
    SendBlock(BlockFrame(data));
    uint8_t a = AwaitAnswer(5000);
    if (a == kFailed && details) *details = Read(9);
    return a;
  }
  // The 514-byte frame between the two '1's, or empty when the exchange went wrong.
  Bytes ReadBlockFrame(uint32_t address) {
    // A read request is answered kDone, then 512 data bytes and 2 CRC bytes, then kDone again.
    SendEach(Request(kCmdReadBlock, address, 0));
    if (Read(1) != Bytes{kDone}) return {};
    Bytes frame = Read(514);
    if (Read(1) != Bytes{kDone}) return {};
    return frame;
  }
};

// Each byte is seed + 13i mod 256. 13 is odd, so all 256 values appear before the pattern repeats.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
  return b;
}

// One 1024-byte write comes back as two 512-byte reads, at +0 and at +512. BlockCrc over data plus
// its CRC is 0 when the frame is intact.
TEST(Blocks, WrittenBlockReadsBackInTwoFramesWhoseCrcChecks) {
  Running h(Config("RZ60650"));
  Bytes data = Pattern(1024, 5);
  ASSERT_EQ(h.WriteBlock(0x20000, data), kDone);
  for (uint32_t half : {0u, 512u}) {
    Bytes frame = h.ReadBlockFrame(0x20000 + half);
    ASSERT_EQ(frame.size(), 514u);
    EXPECT_EQ(BlockCrc(frame.data(), frame.size()), 0);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 512),
              Bytes(data.begin() + half, data.begin() + half + 512));
  }
}

// The 512-byte block ends at 0x11FF, so 0x1200 keeps the default fill 0xFF.
TEST(Blocks, BlockSizeFollowsTheChip) {
  Running h(Config("RZ60320"));
  ASSERT_EQ(h.blockSize(), 512);
  ASSERT_EQ(h.WriteBlock(0x1000, Pattern(512, 1)), kDone);
  EXPECT_EQ(h.board.flash().Read(0x1000, 512), Pattern(512, 1));
  EXPECT_EQ(h.board.flash().Get(0x1200), 0xFF);
}

// Programming can only clear bits. The byte at 0x46 becomes 0x0F & 0xF0 = 0x00, while 0x47 goes
// from 0xFF to 0xAA. Verification then fails at word 0x30046, expected F0 AA and read 00 AA. The
// 0x00 at 0x10 programs cleanly over 0xFF.
TEST(Blocks, ProgrammingOverUnerasedFlashFailsVerificationWithDetails) {
  Running h(Config("RZ60650"));
  Bytes old(1024, 0xFF);
  old[0x46] = 0x0F;  // a leftover byte in the second word of offset 0x46
  h.board.flash().Preset(0x30000, old.data(), old.size());
  Bytes data(1024, 0xFF);
  data[0x10] = 0x00;
  data[0x46] = 0xF0;
  data[0x47] = 0xAA;
  Bytes details;
  ASSERT_EQ(h.WriteBlock(0x30000, data, &details), kFailed);
  // Address MSB first, expected word, read word, then the low byte of their sum.
  Bytes want{0x00, 0x03, 0x00, 0x46, 0xF0, 0xAA, 0x00, 0xAA};
  want.push_back(Sum(want));
  EXPECT_EQ(details, want);
  EXPECT_EQ(h.board.flash().Get(0x30046), 0x00);  // bits only go from 1 to 0
  // The kernel takes the next command afterwards.
  EXPECT_EQ(h.ReadBlockFrame(0x30000).size(), 514u);
}

// Byte 100 lies in the data, so the CRC no longer matches. The kernel answers kCrcError, and
// 0x4000..0x43FF keeps its blank default fill.
TEST(Blocks, DamagedBlockIsAnsweredFiveAndNotProgrammed) {
  Running h(Config("RZ60650"));
  Bytes frame = BlockFrame(Pattern(1024, 9));
  frame[100] ^= 0x40;
  h.SendEach(Request(kCmdWriteBlock, 0x4000, 0));
  ASSERT_EQ(h.Read(1), Bytes{kDone});
  h.SendBlock(frame);
  EXPECT_EQ(h.AwaitAnswer(5000), kCrcError);
  EXPECT_EQ(h.board.flash().FirstNotBlank(0x4000, 0x43FF), std::nullopt);
}

// The kernel sends nothing for 0x77, and the following read request is still parsed and served.
TEST(Blocks, UnknownCommandIsIgnored) {
  Running h(Config("RZ60650"));
  h.SendEach({0x77, 0x00, 0x12});
  EXPECT_TRUE(h.ReadFor(300).empty());
  EXPECT_EQ(h.ReadBlockFrame(0).size(), 514u);
}

// Three of the nine request bytes arrive, then 1.5 s of silence, more than kPartialTimeoutUs. The
// next byte therefore starts a fresh command.
TEST(Blocks, HalfSentCommandIsForgottenAfterASecondOfSilence) {
  Running h(Config("RZ60650"));
  h.SendEach({kCmdWriteBlock, 0x00, 0x10});
  h.clock.AdvanceMs(1500);
  EXPECT_EQ(h.ReadBlockFrame(0).size(), 514u);
}

TEST(Erase, RangeIsErasedWithBusyBytesWhileItLasts) {
  BoardConfig c = Config("RZ60650");
  c.fill = 0x00;
  c.eraseUs = 3'000'000;
  // The 9 request bytes plus the 3,601-byte table make 3,610.
  c.pace = false;  // time only the erase, not the 3,610 request bytes
  Running h(c);
  const int64_t before = h.clock.ElapsedUs();
  h.RangeCommand(kCmdErase, 0x10000, 0x1FFFF);
  int busy = 0;
  EXPECT_EQ(h.AwaitAnswer(10000, &busy), kDone);
  // Busy bytes fall at 250, 500 … 2750 ms, which is 11, and kDone comes at 3000 ms.
  EXPECT_EQ(busy, 11);  // one every 250 ms
  EXPECT_GE(h.clock.ElapsedUs() - before, 3'000'000);
  EXPECT_LT(h.clock.ElapsedUs() - before, 3'200'000);
  EXPECT_EQ(h.board.flash().Get(0xFFFF), 0x00);
  EXPECT_EQ(h.board.flash().FirstNotBlank(0x10000, 0x1FFFF), std::nullopt);
  EXPECT_EQ(h.board.flash().Get(0x20000), 0x00);
}

// With flag 1 only sectors 2 and 5 are erased: 0x2000..0x2FFF and 0x5000..0x5FFF. The request's
// 0..0x27FFF is ignored, and neighbouring bytes keep fill 0x00.
TEST(Erase, SectorSelectionErasesOnlyTheSelectedSectors) {
  BoardConfig c = Config("RZ60320");
  c.fill = 0x00;
  Running h(c);
  std::vector<std::pair<uint32_t, uint32_t>> sectors;
  for (uint32_t i = 0; i < 40; ++i) sectors.push_back({i * 0x1000, i * 0x1000 + 0xFFF});
  h.SendEach(Request(kCmdErase, 0, 0x27FFF));
  h.SendEach(SectorTable(40, true, {2, 5}, sectors));
  EXPECT_EQ(h.AwaitAnswer(5000), kDone);
  const FlashModel& f = h.board.flash();
  EXPECT_EQ(f.FirstNotBlank(0x2000, 0x2FFF), std::nullopt);
  EXPECT_EQ(f.FirstNotBlank(0x5000, 0x5FFF), std::nullopt);
  EXPECT_EQ(f.Get(0x1FFF), 0x00);
  EXPECT_EQ(f.Get(0x3000), 0x00);
  EXPECT_EQ(f.Get(0x4FFF), 0x00);
}

TEST(Erase, EndBelowStartIsAnsweredWithTheRangeError) {
  Running h(Config("RZ60650"));
  h.RangeCommand(kCmdErase, 0x2000, 0x1000);
  EXPECT_EQ(h.AwaitAnswer(5000), kKernelBadRange);
}

struct TableCase {
  const char* chip;
  size_t tableBytes;
};

class SectorTableLength : public ::testing::TestWithParam<TableCase> {};

// The table is 1 + 9 × count bytes: 40 sectors give 361, 71 give 640, 400 give 3601.
TEST_P(SectorTableLength, IsTheChipsAndOnlyThatLengthIsAnswered) {
  Running h(Config(GetParam().chip));
  Bytes table = SectorTable(h.count(), false, {}, {});
  ASSERT_EQ(table.size(), GetParam().tableBytes);
  h.SendEach(Request(kCmdBlankCheck, 0, 0xFFFF));
  h.SendEach(table);
  EXPECT_EQ(h.AwaitAnswer(5000), kDone);
  // One byte short: the kernel is still waiting for the table.
  h.SendEach(Request(kCmdBlankCheck, 0, 0xFFFF));
  h.SendEach(Bytes(table.begin(), table.end() - 1));
  EXPECT_TRUE(h.ReadFor(500).empty());
}

INSTANTIATE_TEST_SUITE_P(Chips, SectorTableLength,
                         ::testing::Values(TableCase{"RZ60320", 361},
                                           TableCase{"RZ4F0E20KA STEP1", 361},
                                           TableCase{"RZ4F0E20KA STEP2", 640},
                                           TableCase{"RZ60650", 3601}));

// The dirt covers 0x80041..0x80043. The failure names the 4-byte word at 0x80040, most significant
// byte first, and then the four bytes read there: FF 12 34 56.
TEST(BlankCheck, NamesTheFirstWordThatIsNotBlank) {
  Running h(Config("RZ60650"));
  h.RangeCommand(kCmdBlankCheck, 0x40000, 0x14FFFF);
  EXPECT_EQ(h.AwaitAnswer(5000), kDone);
  Bytes dirt{0x12, 0x34, 0x56};
  h.board.flash().Preset(0x80041, dirt.data(), dirt.size());
  h.RangeCommand(kCmdBlankCheck, 0x40000, 0x14FFFF);
  ASSERT_EQ(h.AwaitAnswer(5000), kFailed);
  Bytes want{0x00, 0x08, 0x00, 0x40, 0xFF, 0x12, 0x34, 0x56};
  want.push_back(Sum(want));
  EXPECT_EQ(h.Read(9), want);
  // Outside the dirt the range is blank.
  h.RangeCommand(kCmdBlankCheck, 0x80044, 0x14FFFF);
  EXPECT_EQ(h.AwaitAnswer(5000), kDone);
}

// The only non-blank byte, 0x1000, lies in sector 1. Selecting sector 0 alone passes, and adding
// sector 1 fails.
TEST(BlankCheck, SectorSelectionChecksOnlyTheSelectedSectors) {
  Running h(Config("RZ4F0E20KA STEP2"));
  h.board.flash().Preset(0x1000, Bytes{0x00}.data(), 1);
  std::vector<std::pair<uint32_t, uint32_t>> sectors{{0x0, 0xFFF}, {0x1000, 0x1FFF}};
  h.SendEach(Request(kCmdBlankCheck, 0, 0x1FFF));
  h.SendEach(SectorTable(71, true, {0}, sectors));
  EXPECT_EQ(h.AwaitAnswer(5000), kDone);
  h.SendEach(Request(kCmdBlankCheck, 0, 0x1FFF));
  h.SendEach(SectorTable(71, true, {0, 1}, sectors));
  EXPECT_EQ(h.AwaitAnswer(5000), kFailed);
}

// Before the handover the first stage stores a block at 0x3E200 at offset 0x200 of extensionRam
// and leaves flash untouched. A write request at 0x3F000 is refused with kFailed.
TEST(TwoStage, ExtensionBlocksGoToTheirOwnRamAndTheBareEraseHandsOver) {
  Running h(Config("RZ60120"));
  Bytes ext = Pattern(512, 77);
  ASSERT_EQ(h.WriteBlock(0x3E200, ext), kDone);
  EXPECT_EQ(Bytes(h.board.extensionRam().begin() + 0x200,
                  h.board.extensionRam().begin() + 0x400),
            ext);
  EXPECT_EQ(h.board.flash().FirstNotBlank(0x3E000, 0x3EFFF), std::nullopt);
  // Outside the extension window the first stage refuses the block.
  h.SendEach(Request(kCmdWriteBlock, 0x3F000, 0));
  EXPECT_EQ(h.Read(1), Bytes{kFailed});
  // The bare erase: start, end, no table, no answer.
  h.SendEach(Request(kCmdErase, 0x0, 0x27FFF));
  EXPECT_TRUE(h.ReadFor(500).empty());
  // The extension then serves the ordinary commands with the 40-sector table.
  h.RangeCommand(kCmdErase, 0x0, 0x27FFF);
  EXPECT_EQ(h.AwaitAnswer(5000), kDone);
  ASSERT_EQ(h.WriteBlock(0x3E000, ext), kDone);
  EXPECT_EQ(h.board.flash().Read(0x3E000, 512), ext);
}

// Every write block counts, resends included. The 2nd and 4th blocks get kCrcError, and a refused
// block is not programmed.
TEST(Faults, CrcErrorEveryNthWriteBlock) {
  BoardConfig c = Config("RZ60650");
  c.crcErrorEvery = 2;
  Running h(c);
  Bytes data = Pattern(1024, 3);
  EXPECT_EQ(h.WriteBlock(0x0, data), kDone);
  EXPECT_EQ(h.WriteBlock(0x400, data), kCrcError);
  EXPECT_EQ(h.board.flash().FirstNotBlank(0x400, 0x7FF), std::nullopt);
  EXPECT_EQ(h.WriteBlock(0x400, data), kDone);  // the resend is the third block
  EXPECT_EQ(h.WriteBlock(0x800, data), kCrcError);
}

// With every read block damaged, each address is damaged only on its first sending. A repeat of
// the same address checks clean.
TEST(Faults, CorruptReadIsDamagedOnlyTheFirstTimeTheBlockIsSent) {
  BoardConfig c = Config("RZ60650");
  c.corruptReadEvery = 1;
  Running h(c);
  for (uint32_t a : {0x0u, 0x200u}) {
    Bytes first = h.ReadBlockFrame(a);
    ASSERT_EQ(first.size(), 514u);
    EXPECT_NE(BlockCrc(first.data(), first.size()), 0);
    Bytes again = h.ReadBlockFrame(a);
    ASSERT_EQ(again.size(), 514u);
    EXPECT_EQ(BlockCrc(again.data(), again.size()), 0);
  }
}

// The first block covers 0x10000..0x103FF and misses the address. The second block reports word
// 0x10402 as expected data[2], data[3] and read data[2], data[3] ^ 0x01.
TEST(Faults, VerifyFailureAtTheChosenAddress) {
  BoardConfig c = Config("RZ60650");
  c.verifyFailAddress = 0x10403;
  Running h(c);
  Bytes data = Pattern(1024, 0);
  ASSERT_EQ(h.WriteBlock(0x10000, data), kDone);  // does not cover the address
  Bytes details;
  ASSERT_EQ(h.WriteBlock(0x10400, data, &details), kFailed);
  ASSERT_EQ(details.size(), 9u);
  EXPECT_EQ(Bytes(details.begin(), details.begin() + 4), (Bytes{0x00, 0x01, 0x04, 0x02}));
  EXPECT_EQ(details[4], data[2]);
  EXPECT_EQ(details[5], data[3]);
  EXPECT_EQ(details[6], data[2]);
  EXPECT_EQ(details[7], data[3] ^ 0x01);
}

// The erase answers kDone anyway. The blank check names the aligned word 0x2A0F4 with bytes FF FF
// 00 FF. The write's verify names word 0x2A0F6, expected 5A 5A and read 00 5A.
TEST(Faults, StuckByteSurvivesTheEraseAndTheBlankCheckNamesItsWord) {
  BoardConfig c = Config("RZ60650");
  c.fill = 0x00;
  c.stuckAddress = 0x2A0F6;
  Running h(c);
  h.RangeCommand(kCmdErase, 0x20000, 0x2FFFF);
  EXPECT_EQ(h.AwaitAnswer(5000), kDone);  // the erase itself does not notice
  h.RangeCommand(kCmdBlankCheck, 0x20000, 0x2FFFF);
  ASSERT_EQ(h.AwaitAnswer(5000), kFailed);
  Bytes want{0x00, 0x02, 0xA0, 0xF4, 0xFF, 0xFF, 0x00, 0xFF};
  want.push_back(Sum(want));
  EXPECT_EQ(h.Read(9), want);
  // Programming cannot raise it either: the block over it fails verification there.
  Bytes details;
  ASSERT_EQ(h.WriteBlock(0x2A000, Bytes(1024, 0x5A), &details), kFailed);
  EXPECT_EQ(Bytes(details.begin(), details.begin() + 8),
            (Bytes{0x00, 0x02, 0xA0, 0xF6, 0x5A, 0x5A, 0x00, 0x5A}));
}

// The write and the read are the two blocks. The third block request gets no answer, and from then
// on even a blank check gets none.
TEST(Faults, SilentAfterNBlocks) {
  BoardConfig c = Config("RZ60650");
  c.silentAfterBlocks = 2;
  Running h(c);
  EXPECT_EQ(h.WriteBlock(0x0, Pattern(1024, 1)), kDone);
  EXPECT_EQ(h.ReadBlockFrame(0x0).size(), 514u);
  h.SendEach(Request(kCmdReadBlock, 0x200, 0));
  EXPECT_TRUE(h.ReadFor(1000).empty());
  h.RangeCommand(kCmdBlankCheck, 0, 0xFF);
  EXPECT_TRUE(h.ReadFor(1000).empty());
}

// With a limit of 0 the blank check, which is not a data block, is still answered. The first block
// request gets no answer.
TEST(Faults, SilentAfterZeroHangsAtTheFirstBlockRequest) {
  BoardConfig c = Config("RZ60650");
  c.silentAfterBlocks = 0;
  Running h(c);
  h.RangeCommand(kCmdBlankCheck, 0, 0xFF);
  EXPECT_EQ(h.AwaitAnswer(5000), kDone);
  h.SendEach(Request(kCmdWriteBlock, 0x0, 0));
  EXPECT_TRUE(h.ReadFor(1000).empty());
}

// HangupDue turns true once the first block has been counted.
TEST(Faults, HangupIsDueAfterNBlocks) {
  BoardConfig c = Config("RZ60650");
  c.hangupAfterBlocks = 1;
  Running h(c);
  EXPECT_FALSE(h.board.HangupDue());
  EXPECT_EQ(h.WriteBlock(0x0, Pattern(1024, 1)), kDone);
  EXPECT_TRUE(h.board.HangupDue());
}

}  // namespace
}  // namespace vexlor::sim
