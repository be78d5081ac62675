// The user-interface port of batch mode: nobody is at the screen. Progress is drawn on
// one updating line when standard error is a terminal; message boxes become lines on
// standard error; questions get the answers an unattended run can live with.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "platform/ui_port.h"

namespace vexlor {

// Told of an unattended run's progress window as it changes, for a record of the run.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  virtual void TextShown(const ProgressDialog& model) = 0;
  virtual void BarMoved(const ProgressDialog& model) = 0;
};

class BatchUi : public UiPort {
 public:
  struct Options {
    bool showProgress = false;  // draw the progress line (standard error is a terminal)
    bool askOnTerminal = false; // ask the reset prompt on the terminal (stdin is one)
    std::FILE* err = stderr;
    std::FILE* in = stdin;
    ProgressObserver* observer = nullptr;  // also told of the progress window
  };
  // Options from the standard streams: progress when stderr is a terminal, the reset
  // prompt asked when stdin is one.
  static Options FromStreams();
  explicit BatchUi(Options options);

  // The CRC retry question for one block is answered Yes this many times within one
  // step of a command (a new progress window or a new progress text starts the count
  // again), then No.
  static constexpr int kCrcRetries = 3;

  Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon,
                    Owner owner) override;
  std::optional<std::string> ChooseFile(const FileRequest& request) override;
  void Beep() override {}
  void PlayWave(const std::string&) override {}
  void StopSound() override {}
  void OpenHelp(const std::string&) override {}
  std::unique_ptr<ProgressView> CreateProgressView(ProgressDialog& model) override;
  void PumpMessages() override {}
  void RefreshMainWindow() override {}
  bool MainWindowEnabled() override { return mainEnabled_; }
  void SetMainWindowEnabled(bool enabled) override { mainEnabled_ = enabled; }
  // Ctrl-C or SIGTERM since InstallStopRequest (platform/stop_request.h).
  bool StopRequested() override;

  // Why the run stopped when a question was answered against going on (a CRC retry
  // given up, a cancelled reset prompt); empty otherwise.
  const std::string& stopReason() const { return stopReason_; }
  // The text of the last message box, for a start-up failure.
  const std::string& lastMessage() const { return lastMessage_; }
  // Ends the progress line so the next output starts on a line of its own.
  void EndProgressLine();
  // One line on standard error (the progress line ended first).
  void PrintLine(const std::string& text);

  // Used by the progress line: draws it now when `force` or enough time has passed since
  // the last draw; otherwise it waits for the next draw or the end of the line.
  void DrawProgress(const std::string& line, bool force);
  // Used by the progress views: the step shown, which scopes the CRC retry counts.
  void NoteStep(const std::string& text);

 private:
  void FlushProgress();

  Options options_;
  bool mainEnabled_ = true;
  bool lineOpen_ = false;
  bool pending_ = false;
  std::string pendingLine_;
  std::chrono::steady_clock::time_point lastDraw_{};
  std::map<std::string, int> crcAnswers_;  // per prompt (so per block) in the current step
  std::string step_;
  std::string stopReason_;
  std::string lastMessage_;
};

// One line of text: line ends and tabs become blanks, runs of blanks one blank.
std::string OneLine(const std::string& text);

}  // namespace vexlor
