/*
 * Builds two full-disk fixtures. SmallDisk mounts a size-limited tmpfs on its own TempDir, only
 * when running as root, and fills it with a single filler file. FileSizeLimit lowers the process's
 * soft file-size limit while SIGXFSZ is ignored, and its destructor restores both.
 */
#include "platform/testing/full_disk.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vexlor::testing {

SmallDisk::SmallDisk(size_t bytes) {
  // Without root no mount is tried, mounted_ stays false, and Fill then returns false.
  if (::geteuid() != 0) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

bool SmallDisk::Fill() const {
  if (!mounted_) return false;
  const int fd = ::open(File(".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Large pieces first, then single bytes for what is left of the last page.
  static const char zeros[65536] = {};
  // Each smaller size takes what the larger one could not. For example, once a 64 KiB write fails,
  // 4096-byte writes go on, then single bytes fill the last page.
  for (size_t piece : {sizeof zeros, size_t{4096}, size_t{1}})
    while (::write(fd, zeros, piece) > 0) {
    }
  // Only the errno of the final failed write decides. A stop for any reason but ENOSPC reports the
  // disk as not full.
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &old_);
  oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  ::signal(SIGXFSZ, oldHandler_);
}

std::string ShellWithoutFileRoom() { return "ulimit -f 0; trap '' XFSZ; exec \"$@\""; }

}  // namespace vexlor::testing
