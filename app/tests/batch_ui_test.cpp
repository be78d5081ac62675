// Batch mode's answers to the questions nobody is there to answer, what an unattended
// run prints on its terminal, and what it leaves in the result file.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/batch_result.h"
#include "app/batch_ui.h"
#include "feedback/messages.h"
#include "feedback/progress_dialog.h"
#include "feedback/report.h"
#include "platform/clock.h"
#include "platform/stop_request.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

// A BatchUi drawing on a memory stream, as it would on a terminal.
class Terminal {
 public:
  Terminal() {
#ifdef _WIN32
    stream_ = std::tmpfile();  // no memory streams there
#else
    stream_ = open_memstream(&buffer_, &size_);
#endif
    BatchUi::Options o;
    o.showProgress = true;
    o.err = stream_;
    ui = std::make_unique<BatchUi>(o);
  }
  ~Terminal() {
    ui.reset();
    std::fclose(stream_);
    std::free(buffer_);
  }
  std::string Text() {
    std::fflush(stream_);
#ifdef _WIN32
    std::string text;
    std::rewind(stream_);
    for (int c; (c = std::fgetc(stream_)) != EOF;) text += static_cast<char>(c);
    std::fseek(stream_, 0, SEEK_END);
    return text;
#else
    return std::string(buffer_, size_);
#endif
  }
  // Every state drawn, in order: the text between "\r\033[K" and the next one or the
  // line end, and the plain lines.
  std::vector<std::string> Frames() {
    std::vector<std::string> frames;
    std::string current;
    const std::string text = Text();
    for (size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 4, "\r\033[K") == 0) {
        if (!current.empty()) frames.push_back(current);
        current.clear();
        i += 3;
      } else if (text[i] == '\n') {
        if (!current.empty()) frames.push_back(current);
        current.clear();
      } else {
        current += text[i];
      }
    }
    if (!current.empty()) frames.push_back(current);
    return frames;
  }
  std::unique_ptr<BatchUi> ui;

 private:
  std::FILE* stream_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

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

TEST(BatchUi, MessageLinesNameTheProgramOnceAndOtherCaptionsAsTheyAre) {
  Terminal t;
  t.ui->MessageBox("REGIST FAILED!", kAppCaption, Buttons::Ok, Icon::Stop, Owner::Main);
  t.ui->MessageBox(MessageText(537), kReportCaption, Buttons::Ok, Icon::Exclamation,
                   Owner::Main);
  t.ui->MessageBox("Please reset the microcontroller on userboard.\nThen push OK button.",
                   kAppCaption, Buttons::OkCancel, Icon::Information, Owner::Progress);
  const std::vector<std::string> lines = t.Frames();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "vexlor: REGIST FAILED!");
  EXPECT_EQ(lines[1], "vexlor: Zuvor Oziruz Ozozar: Please redo from download operation");
  EXPECT_EQ(lines[2].rfind("vexlor: Please reset the microcontroller on userboard. Then push OK "
                           "button. -> ",
                           0),
            0u)
      << lines[2];
}

TEST(BatchUi, ABlockTransferShowsPercentBytesSpeedAndTimeLeft) {
  Terminal t;
  TestClock clock;
  {
    ProgressDialog p(*t.ui, clock, 8, true);
    p.SetTitle("Program");
    p.SetText(" Programming");
    p.SetRange(0, 64, 1, 0);
    p.SetUnitBytes(512);
    for (int i = 0; i < 32; ++i) {
      clock.AdvanceMs(25);  // 20 KiB/s
      p.Step();
    }
  }
  const std::vector<std::string> frames = t.Frames();
  ASSERT_FALSE(frames.empty());
  for (const std::string& f : frames) EXPECT_EQ(f.find("information"), std::string::npos) << f;
  EXPECT_EQ(frames.back(),
            "Programming  [###############...............]  50%  16.0 KiB / 32.0 KiB  "
            "20.0 KiB/s  0:01 left");
}

TEST(BatchUi, SectorBySectorTheLineNamesTheSectorAndCountsOnlyTheBytesSent) {
  Terminal t;
  TestClock clock;
  {
    ProgressDialog p(*t.ui, clock, 8, true);
    p.SetText(" Programming");
    p.SetRange(0, 8, 1, 0);
    p.StartTransfer(6, 512);  // six blocks to send over two sectors of four
    const auto block = [&](int sector, bool sent) {
      clock.AdvanceMs(50);  // 10 KiB/s
      if (sent) p.BlockMoved();
      p.StepSector(sector);
    };
    p.SetSectorRange(1, 0, 4, 1, 0);
    for (int i = 0; i < 4; ++i) block(1, true);
    p.SetSectorRange(3, 0, 4, 1, 0);
    block(3, true);
    block(3, true);
    block(3, false);  // blank: passed over
  }
  EXPECT_EQ(
      t.Frames().back(),
      "Programming  [######################........]  75% (Sector Select=3)  3.00 KiB / 3.00 KiB  "
      "10.0 KiB/s  0:00 left");
}

TEST(BatchUi, TheLastStateIsDrawnBeforeTheNextLine) {
  Terminal t;
  TestClock clock;
  ProgressDialog p(*t.ui, clock, 13, true);
  p.SetText(" Downloading");
  p.SetRange(0, 7, 1, 0);
  // Steps faster than the terminal is redrawn.
  for (int i = 0; i < 7; ++i) p.Step();
  p.SetText(" Programming");
  p.SetRange(0, 4, 1, 0);
  p.SetUnitBytes(1024);
  p.Step();
  t.ui->PrintLine("vexlor: NG  No.013 Program error");
  const std::vector<std::string> frames = t.Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[frames.size() - 2],
            "Programming  [#######.......................]  25%  1.00 KiB / 4.00 KiB");
  EXPECT_EQ(frames.back(), "vexlor: NG  No.013 Program error");
}

TEST(BatchUi, AWaitShowsItsSecondsAgainstTheLimit) {
  Terminal t;
  TestClock clock;
  {
    ProgressDialog p(*t.ui, clock, 8, true);
    p.SetText(" Erasing");
    p.SetRange(0, 400, 1, 0);
    for (int s = 1; s <= 20; ++s) {
      p.Step();
      p.ShowWait(s, 514);
    }
  }
  EXPECT_EQ(t.Frames().back(), "Erasing  [#.............................]  20 s of 514 s");
}

TEST(BatchResult, OwnTextsEndTheirLinesLikeTheReports) {
  testing::TempDir dir;
  ASSERT_TRUE(MarkRunIncomplete(dir.path()));
  EXPECT_EQ(ReadResultFile(dir.path()), "NG\r\nThe run did not complete\r\n");
  AppendStopReason(dir.path(), "The reset prompt was cancelled");
  EXPECT_EQ(ReadResultFile(dir.path()),
            "NG\r\nThe run did not complete\r\nThe reset prompt was cancelled\r\n");
  // After a report of severity 0 (no line end of its own) the reason starts a new line.
  WriteResultFile(dir.path(), 307, MessageText(307));
  AppendStopReason(dir.path(), "why");
  EXPECT_EQ(ReadResultFile(dir.path()),
            "NG\r\nIt transferred a control program to the microcomputer\r\nwhy\r\n");
}

// What the progress window of an unattended run tells an observer, and Ctrl-C as its
// Cancel button, although an unattended window has none to press.
class Recorder : public ProgressObserver {
 public:
  void TextShown(const ProgressDialog& model) override { texts.push_back(model.text()); }
  void BarMoved(const ProgressDialog& model) override { positions.push_back(model.position()); }
  std::vector<std::string> texts;
  std::vector<int> positions;
};

TEST(BatchProgress, ObserverSeesTextsAndBarAndAStopRequestCancels) {
  std::FILE* err = std::tmpfile();
  Recorder recorder;
  BatchUi::Options o;
  o.err = err;
  o.observer = &recorder;
  BatchUi ui(o);
  TestClock clock;
  InstallStopRequest(SecondStop::Counted);
  {
    ProgressDialog p(ui, clock, kStyleBar, /*unattended=*/true);
    p.SetText(" Programming");
    p.SetRange(0, 4, 1, 0);
    p.Step();
    EXPECT_EQ(recorder.texts.back(), " Programming");
    EXPECT_EQ(recorder.positions.back(), 1);
    EXPECT_FALSE(p.PollCancel());
    ::raise(SIGINT);
    EXPECT_TRUE(p.PollCancel());
  }
  InstallStopRequest(SecondStop::Counted);  // counts from 0 again for the tests after
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  std::fclose(err);
}

}  // namespace
}  // namespace vexlor
