/*
 * Plays the error (kind 1) or end (kind 2) sound only when the master switch and that event's flag
 * are both on: a nonzero type beeps, while type 0 stops any sound and plays the wave.
 */
#include "settings/event_sound.h"

namespace vexlor {

void PlayEventSound(UiPort& ui, const UserSettings& settings, int kind) {
  if (settings.soundEnabled == 0) return;
  int enabled, type;
  const std::string* wave;
  if (kind == 1) {
    enabled = settings.errorEnabled;
    type = settings.errorType;
    wave = &settings.errorWave;
  } else if (kind == 2) {
    enabled = settings.endEnabled;
    type = settings.endType;
    wave = &settings.endWave;
  } else {
    return;
  }
  if (enabled == 0) return;
  if (type != 0) {
    ui.Beep();
    return;
  }
  ui.StopSound();
  ui.PlayWave(*wave);
}

}  // namespace vexlor
