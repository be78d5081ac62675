#include "app/batch_ui.h"

#include <unistd.h>

#include <chrono>

#include "feedback/messages.h"

namespace vexlor {

namespace {

constexpr const char* kResetPrompt =
    "Please reset the microcontroller on userboard.\nThen push OK button.";

// Draws the progress window model as "text [#####.....] 12 / 400" on one line.
class TerminalProgressView : public ProgressView {
 public:
  explicit TerminalProgressView(BatchUi& ui) : ui_(ui) {}
  ~TerminalProgressView() override { ui_.EndProgressLine(); }
  void SetTitle(const std::string& title) override {
    title_ = title;
    Draw(false);
  }
  void SetText(const std::string& text) override {
    ui_.NoteStep(text);
    text_ = OneLine(text);
    Draw(true);
  }
  void SetIcon(Icon) override {}
  void SetButton(const std::string&, bool) override {}
  void SetBarEnabled(bool enabled) override { bar_ = enabled; }
  void SetBar(int low, int high, int position) override {
    low_ = low;
    high_ = high;
    position_ = position;
    Draw(false);
  }
  void SetHeight(ProgressHeight) override {}
  void Centre() override {}
  void Show() override {}

 private:
  void Draw(bool force) {
    // Thousands of block steps need not each reach the terminal.
    const auto now = std::chrono::steady_clock::now();
    if (!force && position_ != high_ && now - lastDraw_ < std::chrono::milliseconds(50)) return;
    lastDraw_ = now;
    std::string line = text_;
    if (bar_ && high_ > low_) {
      constexpr int kWidth = 30;
      int filled = static_cast<int>((static_cast<long long>(position_ - low_) * kWidth) /
                                    (high_ - low_));
      filled = filled < 0 ? 0 : (filled > kWidth ? kWidth : filled);
      line += " [" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]";
    }
    if (!title_.empty()) line += " " + title_;
    ui_.DrawProgress(line);
  }

  BatchUi& ui_;
  std::string title_, text_;
  bool bar_ = false;
  int low_ = 0, high_ = 100, position_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// Nothing to draw: the run is quiet except for its errors.
class SilentProgressView : public ProgressView {
 public:
  explicit SilentProgressView(BatchUi& ui) : ui_(ui) {}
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
  o.showProgress = isatty(STDERR_FILENO) == 1;
  o.askOnTerminal = isatty(STDIN_FILENO) == 1;
  return o;
}

BatchUi::BatchUi(Options options) : options_(options) {}

void BatchUi::DrawProgress(const std::string& line) {
  std::fprintf(options_.err, "\r\033[K%s", line.c_str());
  std::fflush(options_.err);
  lineOpen_ = true;
}

void BatchUi::EndProgressLine() {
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
  const std::string shown = "vexlor: " + caption + ": " + OneLine(text);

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

std::unique_ptr<ProgressView> BatchUi::CreateProgressView(ProgressDialog&) {
  // A new command: its blocks have not been asked about yet.
  crcAnswers_.clear();
  step_.clear();
  if (options_.showProgress) return std::make_unique<TerminalProgressView>(*this);
  return std::make_unique<SilentProgressView>(*this);
}

void BatchUi::NoteStep(const std::string& text) {
  if (text == step_) return;
  // Program and read prompts for one address are different questions.
  step_ = text;
  crcAnswers_.clear();
}

}  // namespace vexlor
