// Batch mode's answers to the questions nobody is there to answer.
#include "app/batch_ui.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "feedback/messages.h"
#include "feedback/progress_dialog.h"
#include "platform/clock.h"

namespace vexlor {
namespace {

class BatchAnswers : public ::testing::Test {
 protected:
  BatchAnswers() : err_(std::tmpfile()), ui_(Options()) {}
  ~BatchAnswers() override { std::fclose(err_); }
  BatchUi::Options Options() {
    BatchUi::Options o;
    o.err = err_;
    return o;
  }
  Answer Crc(uint32_t address) {
    char text[64];
    std::snprintf(text, sizeof text, "CRC error detected in 0x%X\nretry?", address);
    return ui_.MessageBox(text, kCrcCaption, Buttons::YesNo, Icon::Question, Owner::Progress);
  }
  // Yes answers before the first No, up to a limit.
  int YesInARow(uint32_t address) {
    int n = 0;
    while (n < 10 && Crc(address) == Answer::Yes) ++n;
    return n;
  }

  std::FILE* err_;
  TestClock clock_;
  BatchUi ui_;
};

TEST_F(BatchAnswers, CrcRetriesAreCountedPerBlockWithinOneStep) {
  ProgressDialog program(ui_, clock_, 8, true);
  program.SetText(" Programming");
  EXPECT_EQ(YesInARow(0x200), BatchUi::kCrcRetries);
  EXPECT_EQ(YesInARow(0x400), BatchUi::kCrcRetries);  // another block has its own count
  EXPECT_FALSE(ui_.stopReason().empty());

  // The read of the same address in the next step is a new question.
  program.SetText(" Reading");
  EXPECT_EQ(YesInARow(0x200), BatchUi::kCrcRetries);

  // So is the same step in the next command (a new progress window).
  ProgressDialog again(ui_, clock_, 8, true);
  again.SetText(" Reading");
  EXPECT_EQ(YesInARow(0x200), BatchUi::kCrcRetries);
}

}  // namespace
}  // namespace vexlor
