// Permission cases on Windows: a Windows program has no user to drop to from within
// itself, and Wine, which runs these tests, gives every file to the one user. The cases
// are skipped there; they run on Linux.
#include "platform/testing/unprivileged.h"

namespace vexlor::testing {

UnprivilegedRun RunUnprivileged(const std::function<std::string()>&) {
  return {true, "permission cases run on Linux only"};
}

}  // namespace vexlor::testing
