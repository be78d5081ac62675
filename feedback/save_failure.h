// A save that did not happen, told once to the user with the file and the reason.
#pragma once

#include <string>

#include "platform/ui_port.h"

namespace vexlor {

// "Cannot save PATH:\nREASON".
std::string SaveFailureText(const std::string& path, const std::string& reason);

// The message box of a failed save the user asked for (Save, Save As, the Customize
// sheet, the COM menu): caption "Zuvor Oziruz Ozozar", exclamation icon, OK.
void ShowSaveFailure(UiPort& ui, const std::string& path, const std::string& reason);

// A path that cannot be stored in the settings files, refused with why.
void ShowPathRefused(UiPort& ui, const std::string& path, const std::string& problem);

}  // namespace vexlor
