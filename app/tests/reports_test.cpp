// ReportMessage and the progress-window lifetime on a WriterDialog with scripted parts.
#include <gtest/gtest.h>

#include "app/writer_dialog.h"
#include "platform/testing/fake_serial.h"
#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::FakeSerialDevice;
using testing::QueuePeer;
using testing::ScriptedUi;
using testing::TempDir;

class Reporter : public ::testing::Test {
 protected:
  explicit Reporter(std::vector<std::string> args = {})
      : device(clock, peer), dialog(dir.path(), std::move(args), ui, device, clock) {
    dialog.settings.soundEnabled = 1;
    dialog.settings.errorEnabled = 1;
    dialog.settings.errorWave = "/snd/error.wav";
    dialog.settings.endEnabled = 1;
    dialog.settings.endType = 1;  // beep
    dialog.kernelLoaded = true;
    dialog.link.OpenPort(1, 115200);
  }
  // The user presses the progress window's button at the third look.
  void PressAfterPolls(int n) {
    ui.onPump = [this, n, count = 0]() mutable {
      if (++count % n == 0 && dialog.progress) dialog.progress->Press();
    };
  }

  TempDir dir;
  TestClock clock;
  QueuePeer peer;
  FakeSerialDevice device;
  ScriptedUi ui;
  WriterDialog dialog;
};

class BatchReporter : public Reporter {
 protected:
  BatchReporter() : Reporter({"board.mhx"}) {}
};

TEST_F(Reporter, WarningInTheProgressWindowKeepsTheLink) {
  ASSERT_NE(dialog.NewProgress(14), nullptr);
  PressAfterPolls(3);
  dialog.details.detailText = "MCU : 05H";
  EXPECT_EQ(dialog.ReportMessage(201, 1, 1), 0);

  auto* r = ui.LastProgress();
  EXPECT_EQ(dialog.progress->style(), 13);
  EXPECT_EQ(r->buttonLabel, "Ok");
  EXPECT_EQ(r->icon, Icon::Exclamation);
  EXPECT_EQ(r->text, "ERROR !!    MCU : 05H\r\n No.001 Download error");
  EXPECT_EQ(ui.waves, std::vector<std::string>{"/snd/error.wav"});
  EXPECT_EQ(ui.stops, 1);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(clock.ElapsedUs(), 2 * 10000);  // waited for the button, 10 ms per poll
  EXPECT_TRUE(dialog.details.detailText.empty());
  EXPECT_EQ(dir.Read("MESSFILE.TXT"), "NG\r\nERROR !!    MCU : 05H\r\n No.001 Download error");
  EXPECT_TRUE(dialog.link.IsOpen());
  EXPECT_TRUE(dialog.kernelLoaded);
}

TEST_F(Reporter, LostLinkInTheProgressWindowAsksToRedoTheDownload) {
  ASSERT_NE(dialog.NewProgress(14), nullptr);
  PressAfterPolls(1);
  dialog.ReportMessage(214, 3, 1);
  auto* r = ui.LastProgress();
  EXPECT_EQ(r->icon, Icon::Error);
  ASSERT_EQ(r->texts.size(), 3u);  // "information", the error, then the redo request
  EXPECT_EQ(r->texts[1], "ERROR !!    \r\n No.013 Program error");
  EXPECT_EQ(r->texts[2], "Please redo from download operation");
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(dialog.link.IsOpen());
  EXPECT_FALSE(dialog.kernelLoaded);
  EXPECT_EQ(ui.chipListFocus, 1);
  EXPECT_GE(ui.refreshes, 1);
}

TEST_F(Reporter, WithoutProgressWindowMessageBoxesCarryTheReport) {
  dialog.ReportMessage(206, 2, 1);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "ERROR !!    \r\n No.006 Unable to open COM port.");
  EXPECT_EQ(ui.messages[0].caption, "Zuvor Oziruz Ozozar");
  EXPECT_EQ(ui.messages[0].buttons, Buttons::Ok);
  EXPECT_EQ(ui.messages[0].icon, Icon::Exclamation);
  EXPECT_EQ(ui.messages[0].owner, Owner::Main);
  EXPECT_EQ(ui.messages[1].text, "Please redo from download operation");
  EXPECT_EQ(ui.messages[1].icon, Icon::Exclamation);
  EXPECT_EQ(ui.waves.size(), 1u);
  EXPECT_FALSE(dialog.link.IsOpen());

  ui.messages.clear();
  dialog.ReportMessage(303, 0, 2);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "The Programming ended normally");
  EXPECT_EQ(ui.messages[0].icon, Icon::Information);
  EXPECT_EQ(ui.beeps, 1);  // the end sound is a beep in these settings
}

TEST_F(Reporter, ResultFileBytes) {
  dialog.ReportMessage(306, 0, 2);
  EXPECT_EQ(dir.Read("MESSFILE.TXT"), "OK");
  dialog.ReportMessage(307, 0, 2);
  EXPECT_EQ(dir.Read("MESSFILE.TXT"),
            "NG\r\nIt transferred a control program to the microcomputer");
  dialog.details = {"", "0x00000010", "FFFF", "1234"};
  dialog.ReportMessage(214, 1, 1);
  EXPECT_EQ(dir.Read("MESSFILE.TXT"),
            "NG\r\nERROR !!    \r\n No.013 Program error\r\n ErrorAddress : 0x00000010\r\n"
            " Flash      : FFFF\r\n HexFile   : 1234");
}

TEST_F(Reporter, UnwritableResultFileStillShowsTheReport) {
  dir.Write("MESSFILE.TXT/in-the-way", "");  // a directory where the file belongs
  dialog.ReportMessage(305, 0, 2);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "The flash and the hex file are identical");
}

TEST_F(BatchReporter, NothingShownNoSoundOnlyTheFile) {
  ASSERT_NE(dialog.NewProgress(14), nullptr);
  dialog.details.detailText = "MCU : 30H";
  dialog.ReportMessage(203, 1, 1);
  EXPECT_EQ(dir.Read("MESSFILE.TXT"), "NG\r\nMCU : 30H No.003 timeout error\r\n");
  EXPECT_EQ(ui.LastProgress()->texts, std::vector<std::string>{"information"});
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ui.waves.empty());
  EXPECT_EQ(ui.beeps, 0);
  EXPECT_EQ(clock.ElapsedUs(), 0);  // no wait for a button nobody can press
  EXPECT_TRUE(dialog.link.IsOpen());
}

TEST_F(BatchReporter, LostLinkWithProgressWindowIsSilentButCloses) {
  ASSERT_NE(dialog.NewProgress(14), nullptr);
  dialog.ReportMessage(216, 3, 1);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(dialog.link.IsOpen());
  EXPECT_FALSE(dialog.kernelLoaded);
}

TEST_F(BatchReporter, LostLinkWithoutProgressWindowPassesTheRedoBox) {
  dialog.ReportMessage(218, 2, 1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Please redo from download operation");
  EXPECT_EQ(ui.messages[0].caption, "Zuvor Oziruz Ozozar");
  EXPECT_EQ(ui.messages[0].icon, Icon::Exclamation);
  EXPECT_TRUE(ui.waves.empty());
  EXPECT_FALSE(dialog.link.IsOpen());
}

TEST_F(Reporter, NewProgressReplacesALeftoverAndFailsCleanly) {
  ProgressDialog* first = dialog.NewProgress(8);
  ASSERT_NE(first, nullptr);
  ProgressDialog* second = dialog.NewProgress();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->style(), 13);
  EXPECT_TRUE(ui.progress[0]->destroyed);
  EXPECT_FALSE(ui.mainEnabled);
  dialog.DestroyProgress();
  EXPECT_TRUE(ui.mainEnabled);
  EXPECT_EQ(dialog.progress, nullptr);

  ui.failProgressCreation = true;
  EXPECT_EQ(dialog.NewProgress(14), nullptr);
  EXPECT_EQ(dialog.progress, nullptr);
  EXPECT_TRUE(ui.mainEnabled);
}

TEST_F(Reporter, TestAidsUseTheProgramDirectoryAndTheSelectedChip) {
  dir.Write("TIMETEST.TXT", "");
  dialog.chip.name = "RZ60650";
  dialog.startTime = clock.Now();
  clock.AdvanceMs(3500);
  dialog.LogOperationTime(LoggedOperation::Download);
  EXPECT_NE(dir.Read("TIMETEST.TXT").find("[20091208 - RZ60650]"), std::string::npos);
  EXPECT_NE(dir.Read("TIMETEST.TXT").find("DOWNLOAD=3.500"), std::string::npos);
  EXPECT_FALSE(dialog.CrcFaultInjection());
}

}  // namespace
}  // namespace vexlor
