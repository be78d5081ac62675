// The user-interface port: everything the core shows to a person or asks of one goes
// through here, so the same core runs under the Qt window, headless in batch mode and
// under tests with a scripted fake.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vexlor {

enum class Buttons { Ok, OkCancel, YesNo };
enum class Icon { None, Information, Exclamation, Error, Question, Stop };
enum class Answer { Ok, Cancel, Yes, No, None };
// Which window owns a message box: the main window or the running progress window.
enum class Owner { Main, Progress, Desktop };

// A file chooser. Filters use the "Label|patterns|Label|patterns||" form.
struct FileRequest {
  bool save = false;
  std::string filter;
  std::string defaultExtension;  // without the dot; empty for none
  std::string initialName;       // preset name, e.g. "*.wav"
  std::string initialPath;       // directory or file to start at
  bool mustExist = false;
  bool promptOverwrite = false;
};

// Height classes of the progress window (by style).
enum class ProgressHeight { Full, AboveButton, AboveBar };

class ProgressDialog;
class CustomizeSheet;
class SectorSelectSheet;

// What a toolkit renders for the progress window model. Presses of its button and the
// Escape key go back to the model through ProgressDialog::Press().
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetText(const std::string& text) = 0;  // shown and repainted at once
  virtual void SetIcon(Icon icon) = 0;
  virtual void SetButton(const std::string& label, bool enabled) = 0;
  virtual void SetBarEnabled(bool enabled) = 0;
  virtual void SetBar(int low, int high, int position) = 0;
  virtual void SetHeight(ProgressHeight height) = 0;
  virtual void Centre() = 0;
  virtual void Show() = 0;
  // A short note beside the bar (the seconds of a wait against its limit); empty: none.
  virtual void SetNote(const std::string& note) { (void)note; }
};

class UiPort {
 public:
  virtual ~UiPort() = default;

  virtual Answer MessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                            Icon icon, Owner owner) = 0;
  virtual std::optional<std::string> ChooseFile(const FileRequest& request) = 0;

  virtual void Beep() = 0;
  // Plays asynchronously; silent when the file is missing or no audio device exists.
  virtual void PlayWave(const std::string& path) = 0;
  virtual void StopSound() = 0;

  virtual void OpenHelp(const std::string& path) = 0;

  // Progress window views; nullptr when none can be created.
  virtual std::unique_ptr<ProgressView> CreateProgressView(ProgressDialog& model) = 0;
  // Processes every pending event of the user-interface thread.
  virtual void PumpMessages() = 0;
  // The main window: repaint from the model; enable or disable it as a whole.
  virtual void RefreshMainWindow() = 0;
  virtual bool MainWindowEnabled() = 0;
  virtual void SetMainWindowEnabled(bool enabled) = 0;
  // Input focus to the target microcontroller list.
  virtual void FocusChipList() {}
  // Modal sheets: the toolkit shows the page models and calls their hooks; returns when
  // the sheet closes (with OK, Cancel or the close box).
  virtual void RunCustomizeSheet(CustomizeSheet& sheet) { (void)sheet; }
  virtual void RunSectorSelectSheet(SectorSelectSheet& sheet) { (void)sheet; }
  // The sector sheet's "Save Selct" choice: 0 Save, 1 Save As, -1 closed without a choice.
  virtual int ChooseSave() { return -1; }
  // Whoever runs the program asked the command to stop (Ctrl-C, SIGTERM, a logout): the
  // command's Cancel points stop it as its button would, also where no button is shown.
  virtual bool StopRequested() { return false; }
};

}  // namespace vexlor
