// Full disks for tests, two ways: a small file system of its own filled to the last
// byte (mounting needs root: tests skip that variant otherwise), and the file size limit
// of a process, under which every write past the limit fails as on a full disk (EFBIG
// rather than ENOSPC), for anyone.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/testing/temp_dir.h"

namespace vexlor::testing {

class SmallDisk {
 public:
  explicit SmallDisk(size_t bytes = 1024 * 1024);
  ~SmallDisk();  // unmounted, with everything on it
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // The mount point with a trailing '/'.
  const std::string& path() const { return dir_.path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  // Takes every byte still free with a filler file; true when the disk is then full.
  bool Fill() const;

 private:
  TempDir dir_;
  bool mounted_ = false;
};

// The file size limit of this process until destroyed; SIGXFSZ is ignored meanwhile, so
// a write past the limit fails with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  void (*oldHandler_)(int) = nullptr;
};

// The shell words that run a program with no room for any file it writes: "sh -c 'ulimit
// -f 0; ...'" followed by the program and its arguments.
std::string ShellWithoutFileRoom();

}  // namespace vexlor::testing
