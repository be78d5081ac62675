#include "app/batch_ui.h"

#include <unistd.h>

#include <chrono>

#include "feedback/messages.h"
#include "feedback/progress_dialog.h"
#include "feedback/transfer_rate.h"
#include "platform/process_start.h"
#include "platform/stop_request.h"

namespace vexlor {

namespace {

constexpr const char* kResetPrompt =
    "Please reset the microcontroller on userboard.\nThen push OK button.";

// Draws the progress window model on one line: its text, the bar, and the figures of
// the phase: percent, bytes, speed and time left for a block transfer; the seconds and
// the limit of a wait; percent and the counter otherwise.
class TerminalProgressView : public ProgressView {
 public:
  TerminalProgressView(BatchUi& ui, const ProgressDialog& model) : ui_(ui), model_(model) {}
  ~TerminalProgressView() override {
    ui_.EndProgressLine();
    ui_.NoteStep("");
  }
  // The model moves the bar right after every new counter: drawn then, with both.
  void SetTitle(const std::string& title) override { title_ = title; }
  void SetText(const std::string& text) override {
    ui_.NoteStep(text);
    // The window's placeholder text is no news on a terminal.
    if (!model_.textSet()) return;
    text_ = OneLine(text);
    // A new text starts a phase: the bar and counter shown so far belong to the last one
    // until the model moves the bar again.
    fresh_ = true;
    Draw(true);
  }
  void SetIcon(Icon) override {}
  void SetButton(const std::string&, bool) override {}
  void SetBarEnabled(bool enabled) override { bar_ = enabled; }
  void SetBar(int low, int high, int position) override {
    low_ = low;
    high_ = high;
    position_ = position;
    fresh_ = false;
    Draw(false);
  }
  void SetHeight(ProgressHeight) override {}
  void Centre() override {}
  void Show() override {}
  void SetNote(const std::string&) override { Draw(false); }

 private:
  void Draw(bool force) {
    std::string line = text_;
    if (fresh_) {
      if (!line.empty()) ui_.DrawProgress(line, force);
      return;
    }
    auto add = [&line](const std::string& part) {
      if (part.empty()) return;
      if (!line.empty()) line += "  ";
      line += part;
    };
    const bool ranged = bar_ && high_ > low_;
    if (ranged) {
      constexpr int kWidth = 30;
      int filled = static_cast<int>((static_cast<long long>(position_ - low_) * kWidth) /
                                    (high_ - low_));
      filled = filled < 0 ? 0 : (filled > kWidth ? kWidth : filled);
      add("[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]");
    }
    if (model_.waitLimit() >= 0) {
      add(std::to_string(model_.waitElapsed()) + " s of " + std::to_string(model_.waitLimit()) +
          " s");
    } else if (ranged) {
      const long long percent =
          static_cast<long long>(position_ - low_) * 100 / (high_ - low_);
      std::string figures = std::to_string(percent < 0 ? 0 : percent) + "%";
      // Sector by sector the bar starts over: say which sector it is.
      if (model_.sector() >= 0)
        figures += " (Sector Select=" + std::to_string(model_.sector()) + ")";
      const TransferRate& rate = model_.rate();
      if (model_.unitBytes() > 0 && rate.started()) {
        figures += "  " + FormatBytes(rate.doneBytes()) + " / " + FormatBytes(rate.totalBytes());
        if (rate.Ready())
          figures += "  " + FormatRate(rate.BytesPerSecond()) + "  " +
                     FormatDuration(rate.SecondsLeft()) + " left";
      } else if (!title_.empty()) {
        figures += "  (" + title_ + ")";
      }
      add(figures);
    } else {
      add(title_);
    }
    if (!line.empty()) ui_.DrawProgress(line, force);
  }

  BatchUi& ui_;
  const ProgressDialog& model_;
  std::string title_, text_;
  bool bar_ = false;
  bool fresh_ = true;  // nothing to show before the command's first text
  int low_ = 0, high_ = 100, position_ = 0;
};

// Nothing to draw: the run is quiet except for its errors.
class SilentProgressView : public ProgressView {
 public:
  explicit SilentProgressView(BatchUi& ui) : ui_(ui) {}
  ~SilentProgressView() override { ui_.NoteStep(""); }
  void SetTitle(const std::string&) override {}
  void SetText(const std::string& text) override { ui_.NoteStep(text); }
  void SetIcon(Icon) override {}
  void SetButton(const std::string&, bool) override {}
  void SetBarEnabled(bool) override {}
  void SetBar(int, int, int) override {}
  void SetHeight(ProgressHeight) override {}
  void Centre() override {}
  void Show() override {}

 private:
  BatchUi& ui_;
};

// Passes everything on to the view that draws, and tells the observer.
class ObservedProgressView : public ProgressView {
 public:
  ObservedProgressView(std::unique_ptr<ProgressView> inner, ProgressObserver& observer,
                       const ProgressDialog& model)
      : inner_(std::move(inner)), observer_(observer), model_(model) {}
  void SetTitle(const std::string& title) override { inner_->SetTitle(title); }
  void SetText(const std::string& text) override {
    inner_->SetText(text);
    observer_.TextShown(model_);
  }
  void SetIcon(Icon icon) override { inner_->SetIcon(icon); }
  void SetButton(const std::string& label, bool enabled) override {
    inner_->SetButton(label, enabled);
  }
  void SetBarEnabled(bool enabled) override { inner_->SetBarEnabled(enabled); }
  void SetBar(int low, int high, int position) override {
    inner_->SetBar(low, high, position);
    observer_.BarMoved(model_);
  }
  void SetHeight(ProgressHeight height) override { inner_->SetHeight(height); }
  void Centre() override { inner_->Centre(); }
  void Show() override { inner_->Show(); }

 private:
  std::unique_ptr<ProgressView> inner_;
  ProgressObserver& observer_;
  const ProgressDialog& model_;
};

}  // namespace

std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    const char ch = (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    if (ch == ' ' && !out.empty() && out.back() == ' ') continue;
    out += ch;
  }
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

BatchUi::Options BatchUi::FromStreams() {
  Options o;
  o.showProgress = IsInteractiveTerminal(STDERR_FILENO);
  o.askOnTerminal = IsInteractiveTerminal(STDIN_FILENO);
  return o;
}

// Where a stop asked for during a step takes effect: the steps that cannot be cut short
// without leaving the board in no known state run to their end.
static std::string StopPoint(const std::string& step) {
  // A phase is told by the first word of its caption ("Erasing", "Blank", ...).
  auto shows = [&step](MessageId id) {
    const std::string caption = OneLine(MessageText(id));
    return step.find(caption.substr(0, caption.find(' '))) != std::string::npos;
  };
  if (shows(kMsgErasing))
    return "the erase goes on to its end (cut short it would leave the flash neither as it "
           "was nor blank), then the run stops";
  if (shows(kMsgBlankChecking)) return "the blank check goes on to its end, then the run stops";
  if (shows(kMsgDownloading)) return "the download stops at its next step";
  if (shows(kMsgProgramming))
    return "programming stops before its next block (the blocks written stay written)";
  if (shows(kMsgReadingComparing) || shows(kMsgCopying))
    return "reading stops before its next block";
  return "the run stops at its next point where the board is in a known state";
}

BatchUi::BatchUi(Options options) : options_(options) { NoteStep(""); }

void BatchUi::DrawProgress(const std::string& line, bool force) {
  pendingLine_ = line;
  pending_ = true;
  // Thousands of block steps need not each reach the terminal; what is skipped here is
  // drawn before anything else is printed.
  const auto now = std::chrono::steady_clock::now();
  if (!force && lineOpen_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  FlushProgress();
}

void BatchUi::FlushProgress() {
  if (!pending_) return;
  pending_ = false;
  std::fprintf(options_.err, "\r\033[K%s", pendingLine_.c_str());
  std::fflush(options_.err);
  lineOpen_ = true;
}

void BatchUi::EndProgressLine() {
  // The last state is on the screen before the line ends, so the outcome printed next
  // follows the state it belongs to.
  FlushProgress();
  if (!lineOpen_) return;
  std::fputc('\n', options_.err);
  std::fflush(options_.err);
  lineOpen_ = false;
}

void BatchUi::PrintLine(const std::string& text) {
  EndProgressLine();
  std::fprintf(options_.err, "%s\n", text.c_str());
  std::fflush(options_.err);
}

Answer BatchUi::MessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                           Icon, Owner) {
  lastMessage_ = text;
  // The program's own caption is the name the line starts with already.
  const std::string shown =
      "vexlor: " + (caption == kAppCaption ? std::string() : caption + ": ") + OneLine(text);

  if (caption == kCrcCaption && buttons == Buttons::YesNo) {
    const int asked = ++crcAnswers_[text];
    if (asked <= kCrcRetries) {
      PrintLine(shown + " -> Yes (retry " + std::to_string(asked) + " of " +
                std::to_string(kCrcRetries) + ")");
      return Answer::Yes;
    }
    stopReason_ = OneLine(text) + " -> No: the block kept failing its CRC check after " +
                  std::to_string(kCrcRetries) + " retries";
    PrintLine(shown + " -> No (no retries left)");
    return Answer::No;
  }

  if (buttons == Buttons::OkCancel && text == kResetPrompt) {
    if (!options_.askOnTerminal) {
      PrintLine(shown + " -> no terminal to ask on; going on as if OK was pressed");
      return Answer::Ok;
    }
    EndProgressLine();
    std::fprintf(options_.err, "%s\n[Enter = OK, anything else = Cancel] ", text.c_str());
    std::fflush(options_.err);
    char buffer[256];
    const bool got = std::fgets(buffer, sizeof buffer, options_.in) != nullptr;
    if (got && (buffer[0] == '\n' || buffer[0] == '\r')) return Answer::Ok;
    stopReason_ = "The reset prompt was cancelled";
    return Answer::Cancel;
  }

  if (buttons == Buttons::Ok) {
    PrintLine(shown);
    return Answer::Ok;
  }
  // Any other question: nobody can weigh it, so the run does not go on.
  stopReason_ = OneLine(text) + " -> declined (nobody to answer)";
  PrintLine(shown + " -> " + (buttons == Buttons::YesNo ? "No" : "Cancel"));
  return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
}

std::optional<std::string> BatchUi::ChooseFile(const FileRequest&) {
  PrintLine("vexlor: no file can be chosen in batch mode");
  return std::nullopt;
}

std::unique_ptr<ProgressView> BatchUi::CreateProgressView(ProgressDialog& model) {
  // A new command: its blocks have not been asked about yet.
  crcAnswers_.clear();
  step_.clear();
  std::unique_ptr<ProgressView> view;
  if (options_.showProgress)
    view = std::make_unique<TerminalProgressView>(*this, model);
  else
    view = std::make_unique<SilentProgressView>(*this);
  if (!options_.observer) return view;
  return std::make_unique<ObservedProgressView>(std::move(view), *options_.observer, model);
}

bool BatchUi::StopRequested() { return StopRequests() > 0; }

void BatchUi::NoteStep(const std::string& text) {
  if (text == step_ && !step_.empty()) return;
  // Program and read prompts for one address are different questions.
  step_ = text;
  crcAnswers_.clear();
  // Written by the signal handler the moment a stop is asked for, over the progress line.
  SetStopNotice(std::string(options_.showProgress ? "\r\033[K" : "") + "vexlor: stop requested: " +
                StopPoint(text) + " with \"" + MessageText(kMsgCanceled) +
                "\"; another Ctrl-C ends the program at once, leaving the board as it is\n");
}

}  // namespace vexlor
