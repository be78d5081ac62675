#include "feedback/progress_dialog.h"

#include <gtest/gtest.h>

#include "platform/testing/scripted_ui.h"

namespace vexlor {
namespace {

using testing::ScriptedUi;

class Progress : public ::testing::Test {
 protected:
  ScriptedUi ui;
  TestClock clock;
};

TEST_F(Progress, CreationDefaultsAndOwnerLifetime) {
  {
    ProgressDialog p(ui, clock);  // -1
    ASSERT_TRUE(p.Created());
    EXPECT_EQ(p.style(), 13);
    EXPECT_FALSE(ui.mainEnabled);
    auto* r = ui.LastProgress();
    EXPECT_EQ(r->buttonLabel, "Ok");
    EXPECT_TRUE(r->buttonEnabled);
    EXPECT_TRUE(r->barEnabled);
    EXPECT_TRUE(r->shown);
    EXPECT_EQ(r->centred, 1);
    EXPECT_EQ(r->height, ProgressHeight::Full);
    EXPECT_EQ(r->text, "information");
    EXPECT_EQ(r->title, "");  // no title until the command names itself
    EXPECT_EQ(r->high, 100);
    EXPECT_EQ(r->position, 0);
  }
  EXPECT_TRUE(ui.mainEnabled);
  EXPECT_TRUE(ui.LastProgress()->destroyed);

  // An owner that was already disabled is not enabled by a window that did not disable it.
  ui.mainEnabled = false;
  { ProgressDialog p(ui, clock, 8); }
  EXPECT_FALSE(ui.mainEnabled);
}

TEST_F(Progress, FailedViewLeavesTheOwnerAlone) {
  ui.failProgressCreation = true;
  ProgressDialog p(ui, clock, 14);
  EXPECT_FALSE(p.Created());
  EXPECT_TRUE(ui.mainEnabled);
  EXPECT_FALSE(p.PollCancel());
  p.WaitForButton();  // returns: no window, nobody to press
}

TEST_F(Progress, StylesSetLabelButtonBarAndHeight) {
  struct Case {
    int style;
    const char* label;
    bool active, bar;
    ProgressHeight height;
  } cases[] = {
      {0, "", false, false, ProgressHeight::AboveBar},
      {8, "", false, true, ProgressHeight::AboveButton},
      {13, "Ok", true, true, ProgressHeight::Full},
      {14, "Cancel", true, true, ProgressHeight::Full},
      {6, "Cancel", true, false, ProgressHeight::Full},
      {5, "Ok", true, false, ProgressHeight::Full},
      {3, "Ok", false, false, ProgressHeight::Full},
      {10, "Cancel", false, true, ProgressHeight::Full},
  };
  ProgressDialog p(ui, clock, 8);
  auto* r = ui.LastProgress();
  for (const auto& c : cases) {
    p.SetStyle(c.style, false, "");
    EXPECT_EQ(r->buttonLabel, c.label) << c.style;
    EXPECT_EQ(r->buttonEnabled, c.active) << c.style;
    EXPECT_EQ(p.buttonActive(), c.active) << c.style;
    EXPECT_EQ(r->barEnabled, c.bar) << c.style;
    EXPECT_EQ(r->height, c.height) << c.style;
  }
  EXPECT_EQ(r->centred, 1);  // only the creation asked for centring
  p.SetStyle(14, true, "Program");
  EXPECT_EQ(r->centred, 2);
  EXPECT_EQ(r->title, "Program");
  p.SetStyle(14, false, "");
  EXPECT_EQ(r->title, "Program");  // an empty title keeps the old one
}

TEST_F(Progress, TitlesCountTheBar) {
  ProgressDialog p(ui, clock, 8);
  p.SetTitle("Download");
  p.SetRange(0, 7, 1, 0);
  EXPECT_EQ(p.title(), "0 / 7");
  p.Step();
  EXPECT_EQ(p.title(), "1 / 7");
  EXPECT_EQ(p.GetPos(), 1);
  p.SetRange(0, 40, 1, 0);
  p.StepSector(12);
  EXPECT_EQ(p.title(), "1 / 40 (Sector Select=12)");
  p.SetPos(39);
  p.Step();
  p.Step();  // past the top the bar stays full
  EXPECT_EQ(p.GetPos(), 40);
  EXPECT_EQ(ui.LastProgress()->position, 40);
}

TEST_F(Progress, BlockTitlesAddSpeedAndTimeLeftOnceAFewBlocksHavePassed) {
  ProgressDialog p(ui, clock, 14);
  p.SetTitle("Read & Compare");
  p.SetRange(0, 2048, 1, 0);
  p.SetUnitBytes(512);
  std::vector<std::string> titles;
  for (int i = 0; i < 65; ++i) {
    clock.AdvanceMs(12);  // 512 bytes in 12 ms: 41.7 KiB/s
    p.Step();
    titles.push_back(p.title());
  }
  EXPECT_EQ(titles[0], "1 / 2048");
  EXPECT_EQ(titles.back(), "65 / 2048 \u2014 41.7 KiB/s, 0:24 left");
  EXPECT_EQ(ui.LastProgress()->title, titles.back());
  // Sector titles keep their form and add the same figures.
  p.StepSector(3);
  EXPECT_EQ(p.title().rfind("66 / 2048 (Sector Select=3) \u2014 ", 0), 0u) << p.title();
  // A new range is a new phase: no figures until blocks are announced again.
  p.SetRange(0, 7, 1, 0);
  clock.AdvanceMs(500);
  for (int i = 0; i < 5; ++i) p.Step();
  EXPECT_EQ(p.title(), "5 / 7");
}

TEST_F(Progress, AWaitShowsItsSecondsAndLimitBesideTheBarUntilTheNextPhase) {
  ProgressDialog p(ui, clock, 8);
  p.SetRange(0, 400, 1, 0);
  p.ShowWait(12, 514);
  EXPECT_EQ(ui.LastProgress()->note, "12 s of 514 s");
  EXPECT_EQ(p.waitElapsed(), 12);
  p.SetRange(0, 3, 1, 0);
  EXPECT_EQ(ui.LastProgress()->note, "");
  EXPECT_EQ(p.waitLimit(), -1);
  p.ShowWait(1, 90);
  p.SetStyle(13, false, "");  // a report
  EXPECT_EQ(ui.LastProgress()->note, "");
}

// An erase: the bar fills in 400 one-second steps, the limit is 514 s. Title and note
// both count seconds against the limit, whatever the bar does in between.
TEST_F(Progress, AWaitsTitleCountsTheSameSecondsAsItsNote) {
  ProgressDialog p(ui, clock, 8);
  p.SetTitle("Erase");
  p.SetRange(0, 400, 1, 0);
  p.ShowWait(0, 514);
  for (int s = 1; s <= 18; ++s) {
    p.Step();
    p.ShowWait(s, 514);
  }
  EXPECT_EQ(p.position(), 18);
  EXPECT_EQ(p.title(), "18 s of 514 s");
  EXPECT_EQ(ui.LastProgress()->title, "18 s of 514 s");
  EXPECT_EQ(ui.LastProgress()->note, "18 s of 514 s");
  p.Step();  // a step alone moves the bar, not the measure
  EXPECT_EQ(p.title(), "18 s of 514 s");
  p.SetPos(400);  // done early: the bar fills, the seconds stay
  EXPECT_EQ(p.title(), "18 s of 514 s");
  EXPECT_EQ(ui.LastProgress()->position, 400);
  p.SetRange(0, 3, 1, 0);  // the next phase counts steps again
  p.Step();
  EXPECT_EQ(p.title(), "1 / 3");
}

TEST_F(Progress, BarOperationsDispatchPendingMessages) {
  ProgressDialog p(ui, clock, 8);
  int before = ui.pumps;
  p.SetPos(3);
  p.Step();
  p.StepSector(1);
  p.GetPos();
  EXPECT_EQ(ui.pumps, before + 4);
}

TEST_F(Progress, InactiveButtonIgnoresPressesAndPollsDispatchNothing) {
  ProgressDialog p(ui, clock, 8);
  p.Press();
  const int before = ui.pumps;
  EXPECT_FALSE(p.PollCancel());
  EXPECT_EQ(ui.pumps, before);
  // The press was not seen, so it does not surface once the button becomes active.
  p.SetStyle(14, false, "");
  EXPECT_FALSE(p.PollCancel());
}

TEST_F(Progress, APressIsReportedByOnePollOnly) {
  ProgressDialog p(ui, clock, 14);
  p.Press();
  EXPECT_TRUE(p.PollCancel());
  EXPECT_FALSE(p.PollCancel());
  // Presses made while messages are dispatched count too.
  ui.onPump = [&] { p.Press(); };
  EXPECT_TRUE(p.PollCancel());
}

TEST_F(Progress, WaitForButtonPollsEveryTenMilliseconds) {
  ProgressDialog p(ui, clock, 13);
  int polls = 0;
  ui.onPump = [&] {
    if (++polls == 5) p.Press();
  };
  const int64_t start = clock.ElapsedUs();
  p.WaitForButton();
  EXPECT_EQ(polls, 5);
  EXPECT_EQ(clock.ElapsedUs() - start, 4 * 10000);
}

TEST_F(Progress, WaitForButtonIgnoresAStalePress) {
  ProgressDialog p(ui, clock, 14);
  p.Press();  // Cancel pressed just before an error is shown
  p.SetStyle(13, false, "");
  int polls = 0;
  ui.onPump = [&] {
    if (++polls == 3) p.Press();
  };
  p.WaitForButton();
  EXPECT_EQ(polls, 3);
}

TEST_F(Progress, WaitForButtonReturnsAtOnceWhenNobodyCanPress) {
  ProgressDialog unattended(ui, clock, 13, true);
  EXPECT_TRUE(unattended.unattended());
  unattended.WaitForButton();
  ProgressDialog disabled(ui, clock, 8);
  disabled.WaitForButton();
  EXPECT_EQ(clock.ElapsedUs(), 0);
}

TEST_F(Progress, ButtonRelabelledForAcknowledgement) {
  ProgressDialog p(ui, clock, 8);
  ASSERT_EQ(ui.LastProgress()->height, ProgressHeight::AboveButton);
  p.SetText("It was canceled");
  p.SetButtonLabel("OK");
  EXPECT_TRUE(p.buttonActive());
  EXPECT_EQ(ui.LastProgress()->buttonLabel, "OK");
  EXPECT_TRUE(ui.LastProgress()->buttonEnabled);
  // The button it waits for is in sight.
  EXPECT_EQ(ui.LastProgress()->height, ProgressHeight::Full);
  ui.onPump = [&] { p.Press(); };
  p.WaitForButton();
  EXPECT_EQ(ui.LastProgress()->text, "It was canceled");
}

}  // namespace
}  // namespace vexlor
