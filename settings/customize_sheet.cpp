/*
 * Implements CustomizeSheet. The constructor copies the settings into values_ and the page copies,
 * and loads each COM number's device. ShowPage fills a page on its first showing only. User
 * actions update both the shown state and values_, and enable Apply. Apply writes only the pages
 * shown so far, stops at the first failed write and reports it once against file_.
 */
#include "settings/customize_sheet.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "feedback/save_failure.h"
#include "platform/com_ports.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/program_dir.h"
#include "platform/stored_path.h"

namespace vexlor {

// Values outside the enum fall through to an empty title.
const char* CustomizeSheet::PageTitle(Page page) {
  switch (page) {
    case Page::ComPort:
      return "COM PORT";
    case Page::Sound:
      return "Sound";
    case Page::Tooltips:
      return "Tooltips";
  }
  return "";
}

// Devices are loaded at construction so that SetDevicePath can compare against the stored value
// and mark only real changes.
CustomizeSheet::CustomizeSheet(UiPort& ui, std::string programDir, const UserSettings& settings)
    : ui_(ui),
      programDir_(std::move(programDir)),
      file_(CustomizeFile(programDir_)),
      values_(settings) {
  // The pages get their copies before the sheet is shown.
  soundEnabled_ = values_.soundEnabled;
  toolTips_ = values_.toolTips;
  for (int n = 1; n <= kPorts; ++n) devices_[n - 1] = ComDevicePath(programDir_, n);
}

void CustomizeSheet::ShowPage(Page page) {
  const int i = static_cast<int>(page);
  // Out-of-range pages and repeat showings are ignored, so a page is filled once and later edits
  // are not overwritten. The Sound page always opens on the ERROR event.
  if (i < 0 || i >= kPageCount || shown_[i]) return;
  shown_[i] = true;
  switch (page) {
    case Page::ComPort:
      comRadio_ = values_.comIndex;
      break;
    case Page::Sound:
      event_ = kErrorEvent;
      shownType_ = values_.errorType;
      shownWave_ = values_.errorWave;
      break;
    case Page::Tooltips:
      break;
  }
}

bool CustomizeSheet::Apply() {
  std::string reason;
  // The && chain stops at the first failing page, so later pages are not written, and `reason`
  // holds that page's failure. A page never shown is skipped entirely: if only Sound was shown,
  // only the Sound section is written.
  const bool ok = (!shown_[static_cast<int>(Page::ComPort)] || ApplyComPage(&reason)) &&
                  (!shown_[static_cast<int>(Page::Sound)] || ApplySoundPage(&reason)) &&
                  (!shown_[static_cast<int>(Page::Tooltips)] || ApplyToolTipsPage(&reason));
  if (!ok) {
    ShowSaveFailure(ui_, file_, reason);
    return false;
  }
  // Apply is disabled only after every page wrote successfully.
  applyEnabled_ = false;
  return true;
}

// ---------------------------------------------------------------------- COM PORT page

void CustomizeSheet::ClickComRadio(int index) {
  if (index < 0 || index >= kPorts) return;
  comRadio_ = index;
  applyEnabled_ = true;
}

std::string CustomizeSheet::DevicePath(int portNumber) const {
  if (portNumber < 1 || portNumber > kPorts) return {};
  return devices_[portNumber - 1];
}

void CustomizeSheet::SetDevicePath(int portNumber, const std::string& device) {
  // Setting the same device again neither marks the port nor enables Apply.
  if (portNumber < 1 || portNumber > kPorts || devices_[portNumber - 1] == device) return;
  devices_[portNumber - 1] = device;
  deviceChanged_[portNumber - 1] = true;
  applyEnabled_ = true;
}

bool CustomizeSheet::ApplyComPage(std::string* reason) {
  // The COM index is always written, but devices only for ports marked changed. Each mark is
  // cleared after a successful write, so if port 3 fails, a retry rewrites ports 3 to 8 only if
  // they are marked.
  if (!WriteComIndex(programDir_, comRadio_, reason)) return false;
  for (int n = 1; n <= kPorts; ++n)
    if (deviceChanged_[n - 1]) {
      if (!SetComDevicePath(programDir_, n, devices_[n - 1], reason)) return false;
      deviceChanged_[n - 1] = false;
    }
  return true;
}

// ---------------------------------------------------------------------- Sound page

void CustomizeSheet::SetSoundEnabled(bool enabled) {
  soundEnabled_ = enabled ? 1 : 0;
  // values_ is updated at once as well, because values() and Apply read from it.
  values_.soundEnabled = soundEnabled_;
  applyEnabled_ = true;
}

void CustomizeSheet::SelectEvent(int event) {
  // Switching the event only changes which event's wave and type are shown, so Apply stays as it
  // was.
  if (event != kErrorEvent && event != kEndEvent) return;
  event_ = event;
  shownWave_ = WaveOf(event);
  shownType_ = TypeOf(event);
}

void CustomizeSheet::ClickSoundType(int type) {
  if (type != kWave && type != kBeep) return;
  shownType_ = type;
  // A beep always sounds; a wave only when one is named.
  FlagOf(event_) = (type == kBeep || shownWave_ != kNoWave) ? 1 : 0;
  TypeOf(event_) = type;
  applyEnabled_ = true;
}

void CustomizeSheet::OpenWave() {
  FileRequest request;
  request.defaultExtension = "wav";
  request.initialName = "*.wav";
  request.filter = "Sound (*.wav)|*.wav||";
  request.mustExist = true;
  std::optional<std::string> chosen = ui_.ChooseFile(request);
  // A cancelled chooser or an empty name leaves everything unchanged.
  if (!chosen || chosen->empty()) return;
  // A path that cannot be stored is reported, and the previous wave is kept.
  if (const std::string problem = StoredPathProblem(*chosen); !problem.empty()) {
    ShowPathRefused(ui_, *chosen, problem);
    return;
  }
  shownWave_ = *chosen;
  WaveOf(event_) = *chosen;
  // Picking a wave turns that event's sound on.
  FlagOf(event_) = 1;
  applyEnabled_ = true;
}

void CustomizeSheet::ChooseWaveFromList(const std::string& text) {
  shownWave_ = text;
  WaveOf(event_) = text;
  FlagOf(event_) = text != kNoWave ? 1 : 0;
  applyEnabled_ = true;
}

// WaveBoxFocusLost writes to this remembered event, so a name typed before the event list changes
// lands on the event it was typed for.
void CustomizeSheet::WaveBoxFocusGained() { focusEvent_ = event_; }

std::string CustomizeSheet::WaveBoxFocusLost(const std::string& typed) {
  if (!AcceptableWaveName(typed)) {
    ui_.MessageBox(kWaveWarning, kWaveWarningCaption, Buttons::Ok, Icon::Exclamation, Owner::Main);
    // A refused name changes nothing, and the box goes back to the last accepted wave.
    return shownWave_;  // the text the box held before
  }
  shownWave_ = typed;
  WaveOf(focusEvent_) = typed;
  FlagOf(focusEvent_) = typed != kNoWave ? 1 : 0;
  applyEnabled_ = true;
  return shownWave_;
}

void CustomizeSheet::Play() {
  ui_.StopSound();
  if (shownWave_ != kNoWave) ui_.PlayWave(shownWave_);
}

void CustomizeSheet::Stop() { ui_.StopSound(); }

bool CustomizeSheet::AcceptableWaveName(const std::string& text) {
  if (text == kNoWave) return true;
  // Fewer than five characters cannot hold a name before ".wav". For example, "a.wav" and "A.WAV"
  // pass, while ".wav" and "x\.wav" fail.
  if (text.size() < 5) return false;
  std::string tail = text.substr(text.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".wav" && text[text.size() - 5] != '\\';
}

std::string CustomizeSheet::StoredWavePath(const std::string& path) {
  if (path == kNoWave || !FileExists(path)) return kNoWave;
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(FsPath(path), ec);
  return ec ? std::string(kNoWave) : PathText(canonical);
}

bool CustomizeSheet::ApplySoundPage(std::string* reason) {
  // Both waves are converted to their stored form before writing, so values() afterwards holds
  // what the file holds.
  values_.soundEnabled = soundEnabled_;
  values_.errorWave = StoredWavePath(values_.errorWave);
  values_.endWave = StoredWavePath(values_.endWave);
  return ini::WriteStrings(file_, "Sound",
                           {{"Sound", std::to_string(values_.soundEnabled)},
                            {"ErrorEnable", std::to_string(values_.errorEnabled)},
                            {"ErrorType", std::to_string(values_.errorType)},
                            {"ErrorPass", values_.errorWave},
                            {"EndEnable", std::to_string(values_.endEnabled)},
                            {"EndType", std::to_string(values_.endType)},
                            {"EndPass", values_.endWave}},
                           reason);
}

// ---------------------------------------------------------------------- Tooltips page

void CustomizeSheet::ClickToolTips(bool checked) {
  toolTips_ = checked ? 1 : 0;
  values_.toolTips = toolTips_;
  applyEnabled_ = true;
}

bool CustomizeSheet::ApplyToolTipsPage(std::string* reason) {
  // Written as 0 or 1 under the Tool section of the same file as the Sound keys.
  return ini::WriteString(file_, "Tool", "ToolTips", std::to_string(toolTips_), reason);
}

}  // namespace vexlor
