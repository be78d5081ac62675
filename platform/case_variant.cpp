/*
 * Finds a file in dir whose name matches name only when case is ignored, and builds the
 * missing-file message around it. MissingFileText calls FindCaseVariant, so the folder is listed
 * only when a message is made.
 */
#include "platform/case_variant.h"

#include <strings.h>

#include <filesystem>
#include <system_error>

namespace vexlor {

std::string FindCaseVariant(const std::string& dir, const std::string& name) {
  std::error_code ec;
  // A missing or unreadable folder sets ec and ends the loop with an empty result. The exact name
  // is skipped, so only a different case counts.
  for (std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string found = it->path().filename().string();
    if (found != name && strcasecmp(found.c_str(), name.c_str()) == 0) return found;
  }
  return {};
}

std::string MissingFileText(const std::string& dir, const std::string& name) {
  std::string text = name + " was not found in " + (dir.empty() ? std::string("./") : dir);
  const std::string variant = FindCaseVariant(dir, name);
  if (!variant.empty())
    text += " (there is " + variant + ": file names are case-sensitive here; rename it to " +
            name + ")";
  return text;
}

}  // namespace vexlor
