/*
 * Drives CustomizeSheet through a scripted UI against a Customize.ini in a temporary directory,
 * then checks what reaches the file and the UI. A page writes only after ShowPage has filled it.
 * Apply and OK write the shown pages in order, Cancel writes nothing, and a failed save keeps the
 * sheet open. The sound page's flag rules, wave-name checks, file choice and playback are read
 * back through values(), shownWave() and the UI's recorded calls.
 */
#include "settings/customize_sheet.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/ini_file.h"
#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/unprivileged.h"

namespace vexlor {
namespace {

using Page = CustomizeSheet::Page;
using testing::Checks;
using testing::ReadFile;
using testing::ScriptedUi;
using testing::TempDir;

struct SheetTest : ::testing::Test {
  TempDir dir;
  ScriptedUi ui;
  std::string File() const { return dir.File("Customize.ini"); }
  std::string Get(const char* section, const char* key) const {
    // The "(missing)" default tells an absent key apart from a key stored with an empty value.
    return ini::GetString(File(), section, key, "(missing)", 4095);
  }
};

TEST_F(SheetTest, ApplyWritesShownPagesInOrderIntoANewFile) {
  UserSettings s;
  s.comIndex = 2;
  CustomizeSheet sheet(ui, dir.path(), s);
  EXPECT_EQ(sheet.comRadio(), -1);  // not filled before its tab is shown
  for (Page p : {Page::ComPort, Page::Sound, Page::Tooltips}) sheet.ShowPage(p);
  EXPECT_EQ(sheet.comRadio(), 2);
  // Showing the pages is not a change, so Apply starts disabled.
  EXPECT_FALSE(sheet.applyEnabled());
  sheet.SetSoundEnabled(true);
  sheet.ClickSoundType(CustomizeSheet::kBeep);
  sheet.ClickToolTips(true);
  EXPECT_TRUE(sheet.applyEnabled());
  sheet.Apply();
  EXPECT_FALSE(sheet.applyEnabled());
  EXPECT_EQ(ReadFile(File()),
            "[Com]\r\nCom=2\r\n"
            "[Sound]\r\nSound=1\r\nErrorEnable=1\r\nErrorType=1\r\nErrorPass=<none>\r\n"
            "EndEnable=0\r\nEndType=0\r\nEndPass=<none>\r\n"
            "[Tool]\r\nToolTips=1\r\n");
}

TEST_F(SheetTest, PagesNeverShownAndCancelWriteNothing) {
  const std::string before =
      "[Com]\r\nCom=4\r\n[Sound]\r\nSound=1\r\nEndPass=/x.wav\r\n[Tool]\r\nToolTips=0\r\n";
  dir.Write("Customize.ini", before);
  UserSettings s;
  s.comIndex = 4;
  {
    CustomizeSheet sheet(ui, dir.path(), s);
    sheet.ShowPage(Page::Tooltips);
    sheet.ClickToolTips(true);
    // Cancel leaves the file byte for byte as it was, even after a change on a shown page.
    sheet.Cancel();
    EXPECT_EQ(ReadFile(File()), before);
  }
  CustomizeSheet sheet(ui, dir.path(), s);
  sheet.ShowPage(Page::Tooltips);
  sheet.ClickToolTips(true);
  // OK writes only the Tooltips page: the Com and Sound keys keep the file's values, and ErrorPass
  // stays absent.
  sheet.Ok();
  EXPECT_EQ(Get("Tool", "ToolTips"), "1");
  EXPECT_EQ(Get("Com", "Com"), "4");
  EXPECT_EQ(Get("Sound", "EndPass"), "/x.wav");
  EXPECT_EQ(Get("Sound", "ErrorPass"), "(missing)");
}

TEST_F(SheetTest, ComPortOutOfRangeIsWrittenEmpty) {
  UserSettings s;
  s.comIndex = 12;
  CustomizeSheet sheet(ui, dir.path(), s);
  sheet.ShowPage(Page::ComPort);
  sheet.ClickComRadio(9);  // no such button
  // An ignored click is no change, so Apply stays disabled.
  EXPECT_FALSE(sheet.applyEnabled());
  // Apply still writes the shown Com page, and index 12, outside 0..7, is stored as an empty
  // value.
  sheet.Apply();
  EXPECT_EQ(Get("Com", "Com"), "");
  sheet.ClickComRadio(7);
  sheet.Apply();
  EXPECT_EQ(Get("Com", "Com"), "7");
}

TEST_F(SheetTest, DeviceMappingWritesOnlyChangedPorts) {
  CustomizeSheet sheet(ui, dir.path(), UserSettings{});
  sheet.ShowPage(Page::ComPort);
#ifdef _WIN32
  EXPECT_EQ(sheet.DevicePath(2), "COM2");  // the port itself
#else
  // Elsewhere COM2 defaults to /dev/ttyS1, one below the port number.
  EXPECT_EQ(sheet.DevicePath(2), "/dev/ttyS1");
#endif
  sheet.SetDevicePath(2, "/dev/ttyUSB0");
  EXPECT_TRUE(sheet.applyEnabled());
  sheet.Apply();
  EXPECT_EQ(Get("Ports", "COM2"), "/dev/ttyUSB0");
  // Only the changed port gets a key in [Ports]; COM1 kept its default and is not written.
  EXPECT_EQ(Get("Ports", "COM1"), "(missing)");
  // A fresh sheet sees the stored mapping.
  CustomizeSheet again(ui, dir.path(), UserSettings{});
  // The stored mapping is read at construction, before any page is shown.
  EXPECT_EQ(again.DevicePath(2), "/dev/ttyUSB0");
}

TEST_F(SheetTest, SoundEnablingRule) {
  UserSettings s;
  s.errorType = 1;
  s.endType = 0;
  CustomizeSheet sheet(ui, dir.path(), s);
  sheet.ShowPage(Page::Sound);
  struct Step {
    bool sound;
    int event;
    bool eventControls, waveControls;
  } steps[] = {{false, 0, false, false},
               {true, 0, true, false},
               {true, 1, true, true},
               {false, 1, false, false}};
  // With errorType 1 (beep) and endType 0 (wave), the event controls follow the sound switch
  // alone. The wave controls also need the selected event to use a wave, so only sound on with
  // event 1 enables them.
  for (const Step& st : steps) {
    sheet.SetSoundEnabled(st.sound);
    sheet.SelectEvent(st.event);
    // The streamed values name the failing step.
    EXPECT_EQ(sheet.EventControlsEnabled(), st.eventControls) << st.sound << st.event;
    EXPECT_EQ(sheet.WaveControlsEnabled(), st.waveControls) << st.sound << st.event;
  }
}

TEST_F(SheetTest, SoundTypeSetsTheSelectedEventsFlag) {
  UserSettings s;
  s.endWave = "/a.wav";
  CustomizeSheet sheet(ui, dir.path(), s);
  sheet.ShowPage(Page::Sound);
  sheet.SetSoundEnabled(true);
  EXPECT_EQ(sheet.shownWave(), "<none>");  // the error event is shown first
  sheet.ClickSoundType(CustomizeSheet::kBeep);
  EXPECT_EQ(sheet.values().errorEnabled, 1);  // a beep sounds even with no wave
  EXPECT_EQ(sheet.values().errorType, 1);
  sheet.ClickSoundType(CustomizeSheet::kWave);
  EXPECT_EQ(sheet.values().errorEnabled, 0);  // a wave of "<none>" cannot sound
  sheet.SelectEvent(CustomizeSheet::kEndEvent);
  EXPECT_EQ(sheet.shownWave(), "/a.wav");
  sheet.ClickSoundType(CustomizeSheet::kWave);
  EXPECT_EQ(sheet.values().endEnabled, 1);
  // Each click sets only the selected event's flag, so the error flag stays as the earlier wave
  // click left it.
  EXPECT_EQ(sheet.values().errorEnabled, 0);
}

TEST_F(SheetTest, TypedWaveNamesAreCheckedWithAWarning) {
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {{"<none>", true}, {"a.wav", true},       {"/snd/B.WAV", true},     {".wav", false},
               {"x.wa", false},  {"/snd/a.mp3", false}, {"C:\\snd\\.wav", false}, {"", false}};
  for (const Case& c : cases) {
    // Each case gets a fresh ScriptedUi, so the message count belongs to that case alone.
    ScriptedUi local;
    UserSettings s;
    s.errorWave = "/old.wav";
    CustomizeSheet sheet(local, dir.path(), s);
    sheet.ShowPage(Page::Sound);
    sheet.WaveBoxFocusGained();
    std::string shown = sheet.WaveBoxFocusLost(c.text);
    if (c.accepted) {
      EXPECT_TRUE(local.messages.empty()) << c.text;
      EXPECT_EQ(shown, c.text);
      EXPECT_EQ(sheet.values().errorWave, c.text);
      EXPECT_EQ(sheet.values().errorEnabled, std::string(c.text) == "<none>" ? 0 : 1);
      EXPECT_TRUE(sheet.applyEnabled());
    } else {
      // ASSERT ends this case before messages[0] is read when no warning came.
      ASSERT_EQ(local.messages.size(), 1u) << c.text;
      const auto& m = local.messages[0];
      EXPECT_EQ(m.text, "The entry file has a mistake\nIt returns to the original file");
      EXPECT_EQ(m.caption, "vexolr");
      EXPECT_EQ(m.buttons, Buttons::Ok);
      EXPECT_EQ(m.icon, Icon::Exclamation);
      EXPECT_EQ(shown, "/old.wav") << c.text;  // the old text returns
      EXPECT_EQ(sheet.values().errorWave, "/old.wav");
      // A rejected entry is no change, so Apply stays disabled.
      EXPECT_FALSE(sheet.applyEnabled());
    }
  }
}

TEST_F(SheetTest, OpenAndListChoicesSetTheWaveAndFlag) {
  CustomizeSheet sheet(ui, dir.path(), UserSettings{});
  sheet.ShowPage(Page::Sound);
  sheet.SelectEvent(CustomizeSheet::kEndEvent);
  ui.files.push_back(std::optional<std::string>("/snd/done.wav"));
  // OpenWave takes the queued answer as the chosen file.
  sheet.OpenWave();
  ASSERT_EQ(ui.fileRequests.size(), 1u);
  // The request asks for an existing .wav file.
  EXPECT_EQ(ui.fileRequests[0].filter, "Sound (*.wav)|*.wav||");
  EXPECT_EQ(ui.fileRequests[0].defaultExtension, "wav");
  EXPECT_EQ(ui.fileRequests[0].initialName, "*.wav");
  EXPECT_TRUE(ui.fileRequests[0].mustExist);
  EXPECT_EQ(sheet.values().endWave, "/snd/done.wav");
  EXPECT_EQ(sheet.values().endEnabled, 1);
  EXPECT_EQ(sheet.shownWave(), "/snd/done.wav");

  sheet.OpenWave();  // cancelled: nothing changes
  EXPECT_EQ(sheet.values().endWave, "/snd/done.wav");

  sheet.ChooseWaveFromList("<none>");
  EXPECT_EQ(sheet.values().endWave, "<none>");
  EXPECT_EQ(sheet.values().endEnabled, 0);
}

TEST_F(SheetTest, PlayAndStopGoThroughThePort) {
  UserSettings s;
  s.errorWave = "/snd/e.wav";
  CustomizeSheet sheet(ui, dir.path(), s);
  sheet.ShowPage(Page::Sound);
  sheet.Play();
  EXPECT_EQ(ui.stops, 1);  // anything playing is stopped first
  EXPECT_EQ(ui.waves, (std::vector<std::string>{"/snd/e.wav"}));
  // Stop goes through StopSound, so the stop count rises to 2.
  sheet.Stop();
  EXPECT_EQ(ui.stops, 2);
}

TEST_F(SheetTest, ApplyStoresCanonicalPathsOfExistingWavesOnly) {
  // The file only needs to exist; its content is never played.
  std::string wave = dir.Write("snd/ding.wav", "RIFF");
  std::filesystem::create_directories(dir.File("other"));
  UserSettings s;
  // This path runs through other/.., which canonical resolution shortens to the written file.
  s.errorWave = dir.path() + "other/../snd/ding.wav";
  s.endWave = dir.File("snd/gone.wav");
  CustomizeSheet sheet(ui, dir.path(), s);
  sheet.ShowPage(Page::Sound);
  sheet.Apply();
  EXPECT_EQ(Get("Sound", "ErrorPass"), std::filesystem::canonical(wave).string());
  EXPECT_EQ(Get("Sound", "EndPass"), "<none>");
  EXPECT_EQ(CustomizeSheet::StoredWavePath("<none>"), "<none>");
  EXPECT_EQ(CustomizeSheet::StoredWavePath(dir.File("snd")), "<none>");  // a directory
}

TEST_F(SheetTest, CancelAfterApplyKeepsWhatApplyWrote) {
  CustomizeSheet sheet(ui, dir.path(), UserSettings{});
  sheet.ShowPage(Page::ComPort);
  sheet.ClickComRadio(3);
  sheet.Apply();
  sheet.ClickComRadio(5);
  // Apply has already written 3; Cancel drops only the later change to 5.
  sheet.Cancel();
  EXPECT_EQ(Get("Com", "Com"), "3");
}

// OK on a Customize.ini the user may not write: told once with the file and the reason,
// the sheet stays open (Apply enabled), and the file keeps what it held.
TEST(SheetSaveFailure, IsToldAndTheSheetStaysOpen) {
  // The body reports its results as the count returned by c.failures().
  VEXLOR_EXPECT_UNPRIVILEGED([] {
    Checks c;
    TempDir dir;
    const std::string before = "[Com]\r\nCom=1\r\n[Tool]\r\nToolTips=0\r\n";
    // The mode 0444 set next refuses writes only to a process that cannot override file modes.
    const std::string file = dir.Write("Customize.ini", before);
    ::chmod(file.c_str(), 0444);
    ScriptedUi ui;
    CustomizeSheet sheet(ui, dir.path(), UserSettings{});
    sheet.ShowPage(Page::ComPort);
    sheet.ShowPage(Page::Tooltips);
    sheet.ClickComRadio(4);
    sheet.ClickToolTips(true);
    // Ok returns false when the save failed.
    c.Expect(!sheet.Ok(), "OK accepted");
    c.Expect(sheet.applyEnabled(), "Apply no longer enabled");
    c.Equal(ui.messages.size(), 1u, "messages");
    if (!ui.messages.empty()) {
      c.Equal(ui.messages[0].text,
              "Cannot save " + file + ":\nit cannot be written (Permission denied)", "text");
      c.Equal(ui.messages[0].caption, std::string("Zuvor Oziruz Ozozar"), "caption");
    }
    // Neither shown page reached the file.
    c.Equal(ReadFile(file), before, "Customize.ini");
    // Once the file may be written, the same sheet saves what the user chose.
    ::chmod(file.c_str(), 0644);
    // The same sheet still holds the user's choices, so a second Apply writes them.
    c.Expect(sheet.Apply(), "Apply after the fix");
    c.Equal(ini::GetString(file, "Com", "Com", ""), std::string("4"), "Com");
    return c.failures();
  });
}

}  // namespace
}  // namespace vexlor
