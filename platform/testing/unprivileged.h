// Permission cases need a user who is not root: root reads and writes anything, so a
// test run as root (as CI runs) would never see an unreadable or read-only file.
//
// RunUnprivileged runs a check in a child process that has dropped to the user "nobody"
// (all user and group ids, no supplementary groups) when the tests run as root, or in
// this process when they already run as an ordinary user. The check makes its own files
// (a TempDir made inside it belongs to that user) and returns what went wrong, "" when
// nothing did; gtest assertions do not cross the process boundary, so use Checks.
#pragma once

#include <functional>
#include <sstream>
#include <string>

namespace vexlor::testing {

struct UnprivilegedRun {
  bool skipped = false;  // no unprivileged user could be had; text says why
  std::string text;      // the failures found ("" when none), or the reason for the skip
};

UnprivilegedRun RunUnprivileged(const std::function<std::string()>& check);

// Collects failures inside an unprivileged check.
class Checks {
 public:
  void Expect(bool condition, const std::string& what) {
    if (!condition) failures_ += what + "\n";
  }
  template <typename A, typename B>
  void Equal(const A& actual, const B& expected, const std::string& what) {
    if (actual == expected) return;
    std::ostringstream s;
    s << what << ": got [" << actual << "], expected [" << expected << "]\n";
    failures_ += s.str();
  }
  const std::string& failures() const { return failures_; }

 private:
  std::string failures_;
};

}  // namespace vexlor::testing

// In a TEST body: runs the check unprivileged, skips with the reason when that cannot be
// done, and fails with the check's own words otherwise.
#define VEXLOR_EXPECT_UNPRIVILEGED(...)                                   \
  do {                                                                    \
    const ::vexlor::testing::UnprivilegedRun vexlor_run_ =                \
        ::vexlor::testing::RunUnprivileged(__VA_ARGS__);                  \
    if (vexlor_run_.skipped) {                                            \
      GTEST_SKIP() << vexlor_run_.text;                                   \
    }                                                                     \
    EXPECT_EQ(vexlor_run_.text, "") << "found as an unprivileged user";   \
  } while (0)
