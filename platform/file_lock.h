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

#ifdef _WIN32
  bool held() const { return mutex_ != nullptr; }

 private:
  void* mutex_ = nullptr;  // a named mutex: Windows locks no folder
#else
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
#endif
};

}  // namespace vexlor
