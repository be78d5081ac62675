// Paths kept in the INI files (DATAFILE.TXT, Customize.ini): one rule for writing them
// and reading them back, Linux's own limit, so a path that was stored comes back whole.
#pragma once

#include <climits>
#include <string>

namespace vexlor {

// Longest path stored and read back (PATH_MAX counts the terminating zero).
constexpr size_t kMaxStoredPath = PATH_MAX - 1;

// Why path cannot be stored and read back as it is ("" when it can): longer than
// kMaxStoredPath, or holding a line break, which would end its INI line early.
std::string StoredPathProblem(const std::string& path);

}  // namespace vexlor
