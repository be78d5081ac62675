// The boot loaders: each download variant accepted from a correct host and refused from
// a wrong one, the burn-in erase, the kernel's rate.
#include <gtest/gtest.h>

#include "sim/tests/board_bench.h"

namespace vexlor::sim {
namespace {

using namespace testbench;

struct VariantCase {
  const char* chip;
  DownloadVariant variant;
};

class DownloadVariants : public ::testing::TestWithParam<VariantCase> {};

// Download returns "" only when every exchange matched. KernelImage stores start and end most
// significant byte first at bytes 4..11, so the window must come back as 0x10000..0x1FFFF. Crystal
// 0 selects kernelRates[0], which is kKernelRate0.
TEST_P(DownloadVariants, CorrectHostStartsTheKernelWithItsParameterBlock) {
  const VariantCase& c = GetParam();
  ASSERT_EQ(TraitsOf(c.chip).download, c.variant);
  Bench h(Config(c.chip));
  EXPECT_EQ(Download(h, KernelImage(0, 0x10000, 0x1FFFF), kKernelRate0), "");
  EXPECT_TRUE(h.board.KernelRunning());
  EXPECT_EQ(h.board.window().deviceStart, 0x10000u);
  EXPECT_EQ(h.board.window().deviceEnd, 0x1FFFFu);
  EXPECT_EQ(h.board.KernelRate(), kKernelRate0);
}

// The name generator turns each chip string into the test's name, so every chip string here must
// be a valid gtest name.
INSTANTIATE_TEST_SUITE_P(
    Chips, DownloadVariants,
    ::testing::Values(VariantCase{"RZ60650", DownloadVariant::Standard},
                      VariantCase{"RZ4F0100", DownloadVariant::NoRunNoPrompt},
                      VariantCase{"RZ4F0110", DownloadVariant::NoRunNoPrompt},
                      VariantCase{"RZ4F0120", DownloadVariant::NoRun},
                      VariantCase{"RZ4F0200", DownloadVariant::RunC0},
                      VariantCase{"RZ4F0C1A", DownloadVariant::Special},
                      VariantCase{"RZ60120", DownloadVariant::TwoStage}),
    [](const auto& info) { return std::string(info.param.chip); });

// Copies the LoaderFrame result into Bytes, so it can go out through SendEach and have single
// bytes changed.
Bytes Frame(uint8_t cmd, uint32_t a, uint32_t b) {
  auto f = LoaderFrame(cmd, a, b);
  return Bytes(f.begin(), f.end());
}

// Until a sync byte arrives, the boot loader drops whole frames. ReadFor spends 500 ms of test
// clock and collects nothing.
TEST(BootLoader, AnswersNothingBeforeTheSync) {
  Bench h(Config("RZ60650"));
  h.SendEach(Frame(kCmdLoad, kLoadAddress, 64));
  EXPECT_TRUE(h.ReadFor(500).empty());
}

// The load command's acknowledgement is 0x01, so its high nibble is 0. A wrong frame sum is
// therefore answered 0x00 | 0x0E = 0x0E.
TEST(BootLoader, WrongFrameChecksumGetsTheSumErrorStatus) {
  Bench h(Config("RZ60650"));
  h.SendEach({kCmdSync});
  ASSERT_EQ(h.Read(1), Bytes{0x11});
  Bytes f = Frame(kCmdLoad, kLoadAddress, 64);
  f[9] ^= 0x01;
  h.SendEach(f);
  EXPECT_EQ(h.Read(1), Bytes{kLoaderBadSum});
}

// The bad data sum leaves nothing loaded, so the later run frame counts as a run before load. It
// gets the run command's nibble 4 with kLoaderBadArgument, giving 0x4D.
TEST(BootLoader, WrongDataChecksumIsRefusedAndTheKernelCannotRun) {
  Bench h(Config("RZ60650"));
  Bytes k = KernelImage();
  h.SendEach({kCmdSync});
  h.SendEach(Frame(kCmdLoad, kLoadAddress, static_cast<uint32_t>(k.size())));
  // The sync acknowledgement and the load acknowledgement are both queued, so one read returns
  // them together.
  ASSERT_EQ(h.Read(2), (Bytes{0x11, 0x01}));
  k.push_back(static_cast<uint8_t>(Sum(k) + 1));
  h.SendEach(k);
  EXPECT_EQ(h.Read(1), Bytes{kLoaderBadSum});
  h.SendEach({kCmdSync});
  h.SendEach(Frame(kCmdRun, 0, 0));
  EXPECT_EQ(h.Read(2), (Bytes{0x11, 0x40 | kLoaderBadArgument}));
  EXPECT_FALSE(h.board.KernelRunning());
}

// This NoRun chip starts the kernel by itself after the data. With a bad sum it sends only 0x0E,
// with no data acknowledgement and no 0x31, and nothing follows in 500 ms.
TEST(BootLoader, NoRunChipWithWrongDataChecksumSaysSoInsteadOfStarting) {
  Bench h(Config("RZ4F0120"));
  Bytes k = KernelImage();
  h.SendEach({kCmdSync});
  h.SendEach(Frame(kCmdLoad, kLoadAddress, static_cast<uint32_t>(k.size())));
  ASSERT_EQ(h.Read(2), (Bytes{0x11, 0x01}));
  k.push_back(static_cast<uint8_t>(Sum(k) ^ 0xFF));
  h.SendEach(k);
  EXPECT_EQ(h.ReadFor(500), Bytes{kLoaderBadSum});
  EXPECT_FALSE(h.board.KernelRunning());
}

struct WrongRun {
  const char* chip;
  uint8_t run;
};

class WrongRunFrame : public ::testing::TestWithParam<WrongRun> {};

// Each chip gets the run frame that belongs to the other variant. The bytes before it are the
// sync, load and data acknowledgements. The status is the run byte ORed with 0x0F.
TEST_P(WrongRunFrame, IsAnsweredAsUnknownAndStartsNothing) {
  Bench h(Config(GetParam().chip));
  Bytes k = KernelImage();
  h.SendEach({kCmdSync});
  h.SendEach(Frame(kCmdLoad, kLoadAddress, static_cast<uint32_t>(k.size())));
  k.push_back(Sum(k));
  h.SendEach(k);
  h.SendEach({kCmdSync});
  ASSERT_EQ(h.Read(3), (Bytes{0x11, 0x01, 0x01}));
  // The second sync's acknowledgement is read on its own, so the run frame is sent only once the
  // boot loader is synced again.
  ASSERT_EQ(h.Read(1), Bytes{0x11});
  h.SendEach(Frame(GetParam().run, 0, 0));
  EXPECT_EQ(h.ReadFor(500), Bytes{static_cast<uint8_t>(GetParam().run | kLoaderUnknown)});
  EXPECT_FALSE(h.board.KernelRunning());
}

INSTANTIATE_TEST_SUITE_P(Chips, WrongRunFrame,
                         ::testing::Values(WrongRun{"RZ60650", kCmdRunC0},
                                           WrongRun{"RZ4F0200", kCmdRun}));

// This chip's handshake is 'V' answered by 'F'. The load frame is 01 03, then the address
// little-endian, then a 16-bit length low byte first. The start frame names an address 0x100 past
// the load address.
TEST(BootLoader, SpecialSequenceRefusesAStartAtAnotherAddress) {
  Bench h(Config("RZ4F0C1B"));
  Bytes k = KernelImage();
  h.SendEach({kCmdSync});  // not this boot loader's handshake
  EXPECT_TRUE(h.ReadFor(300).empty());
  h.SendEach({'V'});
  ASSERT_EQ(h.Read(1), Bytes{'F'});
  Bytes frame{0x01, 0x03};
  PutLE(frame, kLoadAddress);
  frame.push_back(static_cast<uint8_t>(k.size()));
  frame.push_back(0);
  h.SendBlock(frame);
  h.SendBlock(k);
  unsigned sum = 0;
  for (uint8_t b : k) sum += b;
  // The load answer carries the 16-bit byte sum of the kernel data, low byte first, after F1 83.
  EXPECT_EQ(h.Read(4), (Bytes{0xF1, 0x83, static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)}));
  Bytes start{0x01, 0x04};
  PutLE(start, kLoadAddress + 0x100);
  h.SendBlock(start);
  // F0 instead of F1 marks the start frame as refused.
  EXPECT_EQ(h.ReadFor(500), (Bytes{0xF0, 0x84}));
  EXPECT_FALSE(h.board.KernelRunning());
}

// The sync byte and 'V' go out together, so one loop covers both a frame-based chip and the 'V'
// chip with the same bytes.
TEST(BootLoader, SilentWhenTheBoardIsNotInBootMode) {
  for (const char* chip : {"RZ60650", "RZ4F0C1A"}) {
    BoardConfig c = Config(chip);
    c.bootLoaderSilent = true;
    Bench h(c);
    h.SendEach({kCmdSync, 'V'});
    EXPECT_TRUE(h.ReadFor(500).empty()) << chip;
  }
}

// An 8-byte image is shorter than the 12 bytes that KernelImage's parameter block spans. After the
// sync and load acknowledgements the board sends no 0x31 and ends Crashed.
TEST(BootLoader, ShortKernelWithoutParameterBlockHangsTheBoard) {
  Bench h(Config("RZ4F0120"));
  Bytes k(8, 0x11);
  h.SendEach({kCmdSync});
  h.SendEach(Frame(kCmdLoad, kLoadAddress, 8));
  k.push_back(Sum(k));
  h.SendEach(k);
  EXPECT_EQ(h.ReadFor(500), (Bytes{0x11, 0x01}));
  EXPECT_EQ(h.board.stage(), SimulatedBoard::Stage::Crashed);
}

// Download sends the confirmation at 9600, gets no 0x31, and so returns an error. At 38400 the
// check only rules out a lone 0x31. At 19200, crystal 0's rate, it is answered.
TEST(KernelRate, BaudConfirmationIsAnsweredOnlyAtTheKernelRate) {
  Bench h(Config("RZ60650"));
  // Skip the rate change: the host keeps talking at the boot-loader rate.
  std::string e = Download(h, KernelImage(), kBootRate);
  EXPECT_NE(e, "");
  h.SetBaud(kKernelRate1);  // another crystal's rate
  h.SendEach({kCmdBaudConfirm});
  EXPECT_TRUE(h.ReadFor(300) != Bytes{0x31});
  h.SetBaud(kKernelRate0);
  h.SendEach({kCmdBaudConfirm});
  EXPECT_EQ(h.Read(1), Bytes{0x31});
}

// Crystal 1 selects kernelRates[1] = 38400, so Download's confirmation at 19200 fails while one at
// 38400 succeeds.
TEST(KernelRate, ParameterBlockCrystalChoosesTheKernelRate) {
  Bench h(Config("RZ60650"));
  EXPECT_NE(Download(h, KernelImage(1), kKernelRate0), "");
  h.SetBaud(kKernelRate1);
  h.SendEach({kCmdBaudConfirm});
  EXPECT_EQ(h.Read(1), Bytes{0x31});
  EXPECT_EQ(h.board.window().crystal, 1);
}

// Here 0x31 answers the run frame. The host then skips kCmdBaudConfirm and goes straight to a read
// request at the kernel rate, and nothing comes back.
TEST(KernelRate, KernelIgnoresCommandsUntilTheRateIsConfirmed) {
  Bench h(Config("RZ60650"));
  Bytes k = KernelImage();
  h.SendEach({kCmdSync});
  h.SendEach(Frame(kCmdLoad, kLoadAddress, static_cast<uint32_t>(k.size())));
  k.push_back(Sum(k));
  h.SendEach(k);
  h.SendEach({kCmdSync});
  h.SendEach(Frame(kCmdRun, 0, 0));
  ASSERT_EQ(h.Read(4), (Bytes{0x11, 0x01, 0x01, 0x11}));
  ASSERT_EQ(h.Read(1), Bytes{0x31});
  h.SetBaud(kKernelRate0);
  h.SendEach(Request(kCmdReadBlock, 0, 0));
  EXPECT_TRUE(h.ReadFor(300).empty());
}

// The arguments are start 0x8000 and length 0x100000 - 0x8000 = 0xF8000, which ends exactly at the
// first megabyte's top. fill 0x00 lets erased bytes show as 0xFF next to untouched ones.
TEST(BurnInErase, ErasesFromTheStartToTheTopOfTheFirstMegabyte) {
  BoardConfig c = Config("RZ4F0110");
  c.fill = 0x00;
  c.eraseUs = 1'000'000;
  Bench h(c);
  h.SendEach({kCmdSync});
  ASSERT_EQ(h.Read(1), Bytes{0x11});
  h.SendEach(Frame(kCmdBurnInErase, 0x8000, 0x100000 - 0x8000));
  // 0x21 is the burn-in command's nibble 2 with the acknowledgement nibble 1.
  ASSERT_EQ(h.Read(1), Bytes{0x21});
  Bytes rest;
  // Reads one byte at a time for as long as the last one is a blank. It gives up when a 5 s wait
  // brings nothing.
  while (rest.empty() || rest.back() == ' ') {
    Bytes b = h.ReadN(1, 5000);
    if (b.empty()) break;
    rest.push_back(b[0]);
  }
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), '!');
  // With a 1,000,000 µs erase and 250,000 µs busy interval this is three blanks and then '!'.
  EXPECT_EQ(rest.size(), 4u);  // a blank every 250 ms of the second, then '!'
  EXPECT_GE(h.clock.ElapsedUs(), 1'000'000);
  EXPECT_EQ(h.board.flash().Get(0x7FFF), 0x00);
  EXPECT_EQ(h.board.flash().Get(0x8000), 0xFF);
  EXPECT_EQ(h.board.flash().Get(0xFFFFF), 0xFF);
  EXPECT_EQ(h.board.flash().Get(0x100000), 0x00);
}

// The standard chip lacks the command, so it answers 0x20 | 0x0F = 0x2F.
TEST(BurnInErase, OnlyTheBurnInChipsHaveIt) {
  Bench h(Config("RZ60650"));
  h.SendEach({kCmdSync});
  h.SendEach(Frame(kCmdBurnInErase, 0, 0x100000));
  EXPECT_EQ(h.ReadFor(500), (Bytes{0x11, 0x20 | kLoaderUnknown}));
}

// Start 0x10 plus length 0x100000 ends at 0x100010, past the first megabyte. The board answers
// 0x2D, and the preset 0x00 at 0x10 shows that no erase happened.
TEST(BurnInErase, LengthPastTheFirstMegabyteIsRefused) {
  Bench h(Config("RZ4F0100"));
  h.board.flash().Preset(0x10, Bytes{0x00}.data(), 1);
  h.SendEach({kCmdSync});
  h.SendEach(Frame(kCmdBurnInErase, 0x10, 0x100000));
  EXPECT_EQ(h.ReadFor(500), (Bytes{0x11, 0x20 | kLoaderBadArgument}));
  EXPECT_EQ(h.board.flash().Get(0x10), 0x00);
}

TEST(Reset, ReturnsARunningBoardToItsBootLoaderKeepingTheFlash) {
  Bench h(Config("RZ60650"));
  ASSERT_EQ(Download(h, KernelImage(), kKernelRate0), "");
  h.board.flash().Preset(0x100, Bytes{0x12}.data(), 1);
  h.board.Reset(h.clock.ElapsedUs());
  EXPECT_FALSE(h.board.KernelRunning());
  // After Reset the boot loader listens at kBootRate again, so the host must drop back from the
  // kernel rate.
  h.SetBaud(kBootRate);
  h.SendEach({kCmdSync});
  EXPECT_EQ(h.Read(1), Bytes{0x11});
  EXPECT_EQ(h.board.flash().Get(0x100), 0x12);
}

TEST(Pace, BytesTakeTheirTimeOnTheWireOnlyWhenPaced) {
  for (bool pace : {true, false}) {
    BoardConfig c = Config("RZ4F0C1A");
    c.pace = pace;
    Bench h(c);
    // Each byte is 10 bits, so at 9600 it takes 10e6 / 9600 ≈ 1,042 µs. 960 bytes make about one
    // second.
    Bytes k = KernelImage(0, 0, 0xFFF, 960);  // one second of wire at 9600
    h.SendEach({'V'});
    ASSERT_EQ(h.Read(1), Bytes{'F'});
    Bytes frame{0x01, 0x03};
    PutLE(frame, kLoadAddress);
    frame.push_back(static_cast<uint8_t>(k.size()));
    frame.push_back(static_cast<uint8_t>(k.size() >> 8));
    const int64_t before = h.clock.ElapsedUs();
    h.SendBlock(frame);
    h.SendBlock(k);
    ASSERT_EQ(h.ReadN(4, 5000).size(), 4u);
    const int64_t took = h.clock.ElapsedUs() - before;
    if (pace)
      EXPECT_GE(took, 1'000'000 + 12 * 1'042);
    else
      EXPECT_LT(took, 10'000);
  }
}

// The sync is received at 9600 and 0x55 at 19200, adding 1,041.7 + 520.8 µs. The one byte sent is
// 0x11, at 9600.
TEST(Stats, CountBytesAndWireTimeAtTheRatesUsed) {
  Bench h(Config("RZ60650"));
  h.SendEach({kCmdSync});
  ASSERT_EQ(h.Read(1), Bytes{0x11});
  h.SetBaud(kKernelRate0);  // a byte at another rate still costs its own wire time
  h.SendEach({0x55});
  const BoardStats& s = h.board.stats();
  EXPECT_EQ(s.bytesReceived, 2u);
  EXPECT_EQ(s.bytesSent, 1u);
  EXPECT_NEAR(s.receivedWireUs, 10e6 / 9600 + 10e6 / 19200, 1.0);
  EXPECT_NEAR(s.sentWireUs, 10e6 / 9600, 1.0);
}

}  // namespace
}  // namespace vexlor::sim
