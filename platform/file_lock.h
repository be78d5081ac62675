// An exclusive lock held for a scope, so that processes sharing a program directory (the
// boards of one gang) never rewrite a shared file there at the same time: each rewrite
// reads the file, changes a line and replaces it, and two at once would lose one change.
#pragma once

#include <string>

namespace vexlor {

class ScopedFileLock {
 public:
  // Waits for the lock on path (a file or a directory). A path that cannot be opened
  // gives no lock: the caller's write goes ahead as it would have without one.
  explicit ScopedFileLock(const std::string& path);
  ~ScopedFileLock();
  ScopedFileLock(const ScopedFileLock&) = delete;
  ScopedFileLock& operator=(const ScopedFileLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace vexlor
