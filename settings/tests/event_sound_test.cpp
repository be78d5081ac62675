/*
 * Runs PlayEventSound on a table of settings and kinds, counting beeps, stops and played waves on
 * a scripted UI.
 */
#include "settings/event_sound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/scripted_ui.h"

namespace vexlor {
namespace {

using testing::ScriptedUi;

struct SoundCase {
  const char* name;
  // master is soundEnabled; kind 1 picks the error event, 2 the end event, and any other value
  // plays nothing.
  int master, errEnable, errType, endEnable, endType, kind;
  int beeps, stops;
  std::vector<std::string> waves;
};

TEST(PlayEventSound, ChoiceBySettingsAndKind) {
  // Any nonzero type beeps, as the "end beep" row shows with endType 5.
  const SoundCase cases[] = {
      {"master off", 0, 1, 0, 1, 0, 1, 0, 0, {}},
      {"error disabled", 1, 0, 0, 1, 0, 1, 0, 0, {}},
      {"error wave", 1, 1, 0, 0, 0, 1, 0, 1, {"err.wav"}},
      {"error beep despite a wave file", 1, 1, 1, 0, 0, 1, 1, 0, {}},
      {"end wave", 1, 0, 0, 1, 0, 2, 0, 1, {"end.wav"}},
      {"end beep", 1, 0, 0, 1, 5, 2, 1, 0, {}},
      {"end disabled", 1, 1, 0, 0, 0, 2, 0, 0, {}},
      {"no sound kind", 1, 1, 0, 1, 0, 0, 0, 0, {}},
      {"unknown kind", 1, 1, 1, 1, 1, 3, 0, 0, {}},
  };
  for (const auto& c : cases) {
    UserSettings s;
    s.soundEnabled = c.master;
    s.errorEnabled = c.errEnable;
    s.errorType = c.errType;
    s.errorWave = "err.wav";
    s.endEnabled = c.endEnable;
    s.endType = c.endType;
    s.endWave = "end.wav";
    ScriptedUi ui;
    PlayEventSound(ui, s, c.kind);
    EXPECT_EQ(ui.beeps, c.beeps) << c.name;
    // Only the wave path stops first, so stops is 1 exactly when a wave plays.
    EXPECT_EQ(ui.stops, c.stops) << c.name;
    EXPECT_EQ(ui.waves, c.waves) << c.name;
  }
}

}  // namespace
}  // namespace vexlor
