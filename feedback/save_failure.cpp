/*
 * Builds and shows the message boxes for a save that failed or for a path refused for the settings
 * files. Both boxes use the report caption, an OK button and an exclamation icon, and the main
 * window owns them.
 */
#include "feedback/save_failure.h"

#include "feedback/messages.h"

namespace vexlor {

std::string SaveFailureText(const std::string& path, const std::string& reason) {
  return "Cannot save " + path + ":\n" + reason;
}

void ShowSaveFailure(UiPort& ui, const std::string& path, const std::string& reason) {
  ui.MessageBox(SaveFailureText(path, reason), kReportCaption, Buttons::Ok, Icon::Exclamation,
                Owner::Main);
}

void ShowPathRefused(UiPort& ui, const std::string& path, const std::string& problem) {
  // A path of thousands of characters is shown by its start and its end.
  std::string shown = path;
  for (char& c : shown)
    if (c == '\n' || c == '\r') c = ' ';
  // A path over 200 characters keeps 80 from each end, so 300 characters become 165.
  if (shown.size() > 200) shown = shown.substr(0, 80) + " ... " + shown.substr(shown.size() - 80);
  ui.MessageBox("This path cannot be kept: " + problem + ".\n" + shown, kReportCaption,
                Buttons::Ok, Icon::Exclamation, Owner::Main);
}

}  // namespace vexlor
