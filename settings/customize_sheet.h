// The "Customize setting" sheet as a model: the COM PORT, Sound and Tooltips pages with
// their state, enabling rules and what each writes to Customize.ini. A toolkit renders
// it and forwards the user's actions to the methods below; the sheet never touches the
// main window's settings, which are read back from the file after it closes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/ui_port.h"
#include "settings/user_settings.h"

namespace vexlor {

class CustomizeSheet {
 public:
  static constexpr const char* kCaption = "Customize setting";
  enum class Page { ComPort = 0, Sound = 1, Tooltips = 2 };
  static constexpr int kPageCount = 3;
  static const char* PageTitle(Page page);  // "COM PORT", "Sound", "Tooltips"

  enum Event { kErrorEvent = 0, kEndEvent = 1 };  // the "Event" list: "ERROR", "END"
  enum SoundType { kWave = 0, kBeep = 1 };        // the "Sound type" radio buttons
  static constexpr int kPorts = 8;

  CustomizeSheet(UiPort& ui, std::string programDir, const UserSettings& settings);

  // ------------------------------------------------------------------ the sheet
  // The toolkit calls this whenever a tab is shown; the first showing fills the page.
  void ShowPage(Page page);
  bool PageShown(Page page) const { return shown_[static_cast<int>(page)]; }
  bool applyEnabled() const { return applyEnabled_; }
  // Writes the keys of every page shown so far, in page order, then disables Apply.
  // A write that fails is told once, with the file and the reason; Apply stays enabled
  // and the result is false (OK then leaves the sheet open).
  bool Apply();
  bool Ok() { return Apply(); }
  void Cancel() {}  // writes nothing; what an earlier Apply wrote stays

  // ------------------------------------------------------------------ COM PORT page
  // -1 until the page is filled, then the selected radio button (0 = COM1).
  int comRadio() const { return comRadio_; }
  void ClickComRadio(int index);
  // The device each COM number stands for (section "Ports"); 1..8.
  std::string DevicePath(int portNumber) const;
  void SetDevicePath(int portNumber, const std::string& device);

  // ------------------------------------------------------------------ Sound page
  bool soundEnabled() const { return soundEnabled_ != 0; }
  int selectedEvent() const { return event_; }
  int shownType() const { return shownType_; }
  const std::string& shownWave() const { return shownWave_; }
  // The entries of the wave box's list.
  static std::vector<std::string> WaveChoices() { return {kNoWave}; }
  // "Event", its list, "Sound type", "&Wave", "&Beep".
  bool EventControlsEnabled() const { return soundEnabled_ != 0; }
  // " Wave &File", the wave box, "&Open", "&Play", "&Stop".
  bool WaveControlsEnabled() const { return soundEnabled_ != 0 && shownType_ == kWave; }

  void SetSoundEnabled(bool enabled);  // "&Enable sound" ticked or cleared
  void SelectEvent(int event);
  void ClickSoundType(int type);
  void OpenWave();  // "&Open": a file chooser through the port
  void ChooseWaveFromList(const std::string& text);
  void WaveBoxFocusGained();
  // The text typed into the wave box when it loses the focus. A bad name is refused with
  // a warning; the return value is the text the box must show afterwards.
  std::string WaveBoxFocusLost(const std::string& typed);
  void Play();
  void Stop();

  // ------------------------------------------------------------------ Tooltips page
  bool toolTipsChecked() const { return toolTips_ != 0; }
  void ClickToolTips(bool checked);

  // The values the pages hold (what Apply writes).
  const UserSettings& values() const { return values_; }

  // Wave-name rule of the wave box: exactly "<none>", or at least five characters ending
  // in ".wav" (any case) with no backslash directly before it.
  static bool AcceptableWaveName(const std::string& text);
  // Stored form of a wave path: the canonical path of an existing file, else "<none>".
  static std::string StoredWavePath(const std::string& path);

  static constexpr const char* kWaveWarning =
      "The entry file has a mistake\nIt returns to the original file";
  static constexpr const char* kWaveWarningCaption = "vexolr";

 private:
  std::string& WaveOf(int event) {
    return event == kEndEvent ? values_.endWave : values_.errorWave;
  }
  int32_t& TypeOf(int event) { return event == kEndEvent ? values_.endType : values_.errorType; }
  int32_t& FlagOf(int event) {
    return event == kEndEvent ? values_.endEnabled : values_.errorEnabled;
  }
  bool ApplyComPage(std::string* reason);
  bool ApplySoundPage(std::string* reason);
  bool ApplyToolTipsPage(std::string* reason);

  UiPort& ui_;
  std::string programDir_;
  std::string file_;
  UserSettings values_;
  std::array<bool, kPageCount> shown_{};
  bool applyEnabled_ = false;

  int comRadio_ = -1;
  std::array<std::string, kPorts> devices_;
  std::array<bool, kPorts> deviceChanged_{};

  int32_t soundEnabled_ = 0;
  int event_ = kErrorEvent;
  int shownType_ = kWave;
  std::string shownWave_ = kNoWave;
  int focusEvent_ = kErrorEvent;

  int32_t toolTips_ = 0;
};

}  // namespace vexlor
