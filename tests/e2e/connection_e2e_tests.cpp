// vexlor in batch mode against boards that do not answer as the selected chip's boot
// loader should: the numbered message stays, and the detail says what was seen on which
// device at which rate, and what to do next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/board_fixture.h"

namespace vexlor::e2e {
namespace {

struct NoContactCase {
  const char* name;
  const char* chip;  // the chip vexlor is set to (crystal 0)
  std::vector<std::string> simArgs;
  bool runBefore;      // a Full Operation first, after which nobody resets the board
  const char* detail;  // "{pty}" stands for the device of COM1
  const char* message;
};

class NoContact : public ::testing::TestWithParam<NoContactCase> {};

TEST_P(NoContact, TheResultNamesWhatWasSeenAndTheNextStep) {
  const NoContactCase& c = GetParam();
  BoardFixture f(c.chip, ParameterText(0, 0x10000, 0), c.simArgs);
  ASSERT_TRUE(f.ready());
  WriteHexFile(f.File("data.mhx"), {{0x0, Pattern(0x400, 5)}});
  if (c.runBefore) {
    ASSERT_EQ(f.Run({f.File("data.mhx"), "com1", "no_reset"}).status, 0);
  }

  const RunResult run = f.Run({f.File("data.mhx"), "com1", "no_reset"}, 90);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1);
  std::string detail = c.detail;
  if (const size_t at = detail.find("{pty}"); at != std::string::npos)
    detail.replace(at, 5, f.Pty());
  EXPECT_EQ(f.Result(), "NG\r\n" + detail + c.message + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    E2e, NoContact,
    ::testing::Values(
        NoContactCase{"BoardNotInBootMode",
                      "RZ62400",
                      {"--no-reset-answer"},
                      false,
                      "nothing received on {pty} at 38400 baud: is the board powered, in boot "
                      "mode and reset? Is COM1 the right port?",
                      " No.003 timeout error"},
        NoContactCase{"CrystalOtherThanTheSelectedOne",
                      "RZ62800",
                      {"--crystal", "20MHz"},
                      false,
                      "nothing received on {pty} at 9600 baud, but the boot loader answers at "
                      "38400 baud, the rate for 20MHz: does the crystal setting (10MHz) match "
                      "the board?",
                      " No.003 timeout error"},
        NoContactCase{"SecondDownloadWithoutReset",
                      "RZ62400",
                      {},
                      true,
                      "the board answered as a running kernel: press reset (the kernel of the "
                      "last run is still running)",
                      " No.003 timeout error"},
        NoContactCase{"BoardOfTheVSequenceKind",
                      "RZ62400",
                      {"--chip", "RZ4F0C1A"},
                      false,
                      "nothing received on {pty} at 38400 baud, but the boot loader of another "
                      "chip answers ('F' to 'V' at 19200 baud): is RZ62400 the chip on the "
                      "board?",
                      " No.003 timeout error"},
        NoContactCase{"BoardOfAnotherChipAtARateOfNoCrystal",
                      "RZ62400",
                      {"--chip", "RZ4F0100"},
                      false,
                      "nothing received on {pty} at 38400 baud, but a boot loader answers at "
                      "9600 baud, a rate no crystal of RZ62400 uses: is RZ62400 the chip on the "
                      "board, and its Baud setting in CHIPDEF.INI right?",
                      " No.003 timeout error"},
        // An unattended special sequence gives up after 30 s of 'V' unanswered.
        NoContactCase{"VSequenceChipOnAnotherBoard",
                      "RZ4F0C1A",
                      {"--chip", "RZ62400"},
                      false,
                      "nothing received on {pty} at 19200 baud, but the boot loader of another "
                      "chip answers (11H to a sync at 38400 baud): is RZ4F0C1A the chip on the "
                      "board?",
                      " No.003 timeout error"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexlor::e2e
