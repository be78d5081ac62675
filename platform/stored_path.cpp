/*
 * Checks a path against the INI storage rule and returns the first problem found, or an empty
 * string.
 */
#include "platform/stored_path.h"

namespace vexlor {

std::string StoredPathProblem(const std::string& path) {
  if (path.size() > kMaxStoredPath)
    return "the path is longer than " + std::to_string(kMaxStoredPath) + " characters";
  if (path.find_first_of("\r\n") != std::string::npos) return "the path holds a line break";
  return {};
}

}  // namespace vexlor
