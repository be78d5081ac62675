// The user-interface port for tests: answers prompts from a script and records
// everything the core shows, so a test can assert the exact texts, captions and icons.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui_port.h"

namespace vexlor::testing {

struct ShownMessage {
  std::string text, caption;
  Buttons buttons;
  Icon icon;
  Owner owner;
  Answer answer;
};

// Everything a progress view was told, newest state plus the history of texts/titles.
struct ProgressRecord {
  ProgressDialog* model = nullptr;
  std::string title, text, buttonLabel;
  bool buttonEnabled = false, barEnabled = false, shown = false, destroyed = false;
  Icon icon = Icon::None;
  int low = 0, high = 0, position = 0;
  ProgressHeight height = ProgressHeight::Full;
  int centred = 0;
  std::string note;
  std::vector<std::string> titles, texts;
};

class ScriptedUi : public UiPort {
 public:
  Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                    Icon icon, Owner owner) override;
  std::optional<std::string> ChooseFile(const FileRequest& request) override;
  void Beep() override { ++beeps; }
  void PlayWave(const std::string& path) override { waves.push_back(path); }
  void StopSound() override { ++stops; }
  void OpenHelp(const std::string& path) override { helpOpened.push_back(path); }
  std::unique_ptr<ProgressView> CreateProgressView(ProgressDialog& model) override;
  void PumpMessages() override;
  void RefreshMainWindow() override { ++refreshes; }
  bool MainWindowEnabled() override { return mainEnabled; }
  void SetMainWindowEnabled(bool enabled) override { mainEnabled = enabled; }
  void FocusChipList() override { ++chipListFocus; }
  bool StopRequested() override { return stopRequested; }

  // Script. Answers are taken in order; when none is left, defaultAnswer is used
  // (Ok/Yes by the buttons when it is Answer::None).
  std::deque<Answer> answers;
  Answer defaultAnswer = Answer::None;
  std::deque<std::optional<std::string>> files;  // nullopt = the user cancelled
  std::function<void()> onPump;                  // runs at every PumpMessages
  bool failProgressCreation = false;
  bool stopRequested = false;  // a stop asked for from outside (a signal)

  // Records.
  std::vector<ShownMessage> messages;
  std::vector<FileRequest> fileRequests;
  std::vector<std::string> waves, helpOpened;
  std::vector<std::shared_ptr<ProgressRecord>> progress;  // one per view created
  int beeps = 0, stops = 0, pumps = 0, refreshes = 0, chipListFocus = 0;
  bool mainEnabled = true;

  // The newest progress view's record (nullptr when none was created).
  ProgressRecord* LastProgress() { return progress.empty() ? nullptr : progress.back().get(); }
};

}  // namespace vexlor::testing
