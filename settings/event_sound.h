// The sound of a report, as the user's settings choose it.
#pragma once

#include "platform/ui_port.h"
#include "settings/user_settings.h"

namespace vexlor {

// Plays the error (kind 1) or end (kind 2) sound by the user's settings.
void PlayEventSound(UiPort& ui, const UserSettings& settings, int kind);

}  // namespace vexlor
