/*
 * Fakes the UI port. MessageBox and ChooseFile take answers from the front of script queues and
 * record each call. CreateProgressView hands out a RecordingView that copies every call into a
 * shared ProgressRecord kept in progress. PumpMessages counts and runs the test's hook.
 */
#include "platform/testing/scripted_ui.h"

namespace vexlor::testing {
namespace {

// The shared pointer keeps the record alive in ScriptedUi::progress, so a test can read a view's
// state after the core has destroyed the view.
class RecordingView : public ProgressView {
 public:
  explicit RecordingView(std::shared_ptr<ProgressRecord> r) : r_(std::move(r)) {}
  // Lets a test check that the core released its view.
  ~RecordingView() override { r_->destroyed = true; }
  void SetTitle(const std::string& t) override {
    r_->title = t;
    r_->titles.push_back(t);
  }
  void SetText(const std::string& t) override {
    r_->text = t;
    r_->texts.push_back(t);
  }
  void SetIcon(Icon i) override { r_->icon = i; }
  void SetButton(const std::string& label, bool enabled) override {
    r_->buttonLabel = label;
    r_->buttonEnabled = enabled;
  }
  void SetBarEnabled(bool e) override { r_->barEnabled = e; }
  void SetBar(int low, int high, int pos) override {
    r_->low = low;
    r_->high = high;
    r_->position = pos;
  }
  void SetHeight(ProgressHeight h) override { r_->height = h; }
  void Centre() override { ++r_->centred; }
  void Show() override { r_->shown = true; }
  void SetNote(const std::string& note) override { r_->note = note; }

 private:
  std::shared_ptr<ProgressRecord> r_;
};

}  // namespace

Answer ScriptedUi::MessageBox(const std::string& text, const std::string& caption,
                              Buttons buttons, Icon icon, Owner owner) {
  Answer a = defaultAnswer;
  if (!answers.empty()) {
    a = answers.front();
    answers.pop_front();
  }
  // A None from the script or default stands for the usual choice: Yes for a Yes/No box, Ok for
  // any other buttons.
  if (a == Answer::None) a = buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
  messages.push_back({text, caption, buttons, icon, owner, a});
  return a;
}

std::optional<std::string> ScriptedUi::ChooseFile(const FileRequest& request) {
  fileRequests.push_back(request);
  // The request is recorded before the empty check, so a cancelled choice still shows up in
  // fileRequests.
  if (files.empty()) return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

std::unique_ptr<ProgressView> ScriptedUi::CreateProgressView(ProgressDialog& model) {
  // Records nothing, so progress stays empty and LastProgress gives nullptr.
  if (failProgressCreation) return nullptr;
  auto rec = std::make_shared<ProgressRecord>();
  rec->model = &model;
  progress.push_back(rec);
  return std::make_unique<RecordingView>(rec);
}

void ScriptedUi::PumpMessages() {
  ++pumps;
  if (onPump) onPump();
}

}  // namespace vexlor::testing
