// Files and folders on Linux (POSIX calls).
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/program_dir.h"

namespace vexlor {
namespace {

FileIdentity IdentityOfStat(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.regular = S_ISREG(st.st_mode);
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return id;
}

bool Fail(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

bool WriteAll(int fd, const std::string& data, off_t at, int* error) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = at < 0 ? ::write(fd, data.data() + done, data.size() - done)
                             : ::pwrite(fd, data.data() + done, data.size() - done,
                                        at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The file a path finally names: symbolic links followed one by one, so a link whose
// target does not exist yet still gives that target.
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return path;
    target.resize(static_cast<size_t>(n));
    path = target[0] == '/' ? target : FolderOf(path) + target;
  }
  return path;  // a loop of links: opening it fails with ELOOP below
}

// A file we may write but whose owner or group a new file could not take over: the new
// text goes into the file itself, which keeps them.
bool RewriteInPlace(int fd, const std::string& data, std::string* reason) {
  int error = 0;
  bool ok = WriteAll(fd, data, 0, &error);
  if (ok && ::ftruncate(fd, static_cast<off_t>(data.size())) != 0) ok = false, error = errno;
  if (ok && ::fsync(fd) != 0) ok = false, error = errno;
  ::close(fd);
  return ok || Fail(reason, "writing it failed (" + ErrorText(error) + ")");
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// A process of that id runs (perhaps another user's).
bool ProcessRuns(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// "PID.N" of our temporaries' names; false for anything else.
bool ParseOwnSuffix(const std::string& rest, long* pid) {
  const size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size() || dot > 9) return false;
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != dot && !std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
  *pid = std::stol(rest.substr(0, dot));
  return *pid > 0;
}

// A new, empty file beside target, TARGET.tmpPID.N, readable and writable by its owner
// only until it is given its final mode; -1 with errno set.
int CreateTemporary(const std::string& target, std::string* name) {
  static std::atomic<unsigned> serial{0};
  RemoveStaleTemporaries(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = target + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(++serial);
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& target) {
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : target.substr(0, slash);
  const std::string prefix = target.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp";
  const std::string dirPart = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const std::string path = dirPart + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    long pid = 0;
    bool stale = false;
    if (ParseOwnSuffix(rest, &pid)) {
      stale = pid != ::getpid() && !ProcessRuns(pid);
    } else if (rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char c) {
                 return std::isalnum(static_cast<unsigned char>(c));
               })) {
      // Named at random by earlier versions: no owner to ask, so only when long idle.
      stale = now - st.st_mtime > 60;
    }
    if (stale) ::unlink(path.c_str());
  }
  ::closedir(d);
}

void SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // some file systems refuse (EINVAL): nothing more can be done there
  ::close(fd);
}

bool DiscardFileContents(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
    SyncFolderOf(path);
    return true;
  }
  // A folder we may not change, or a file some other program holds: shortening needs
  // no free space either. Only a regular file; a FIFO or device has no content to lose.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open(const std::string& path) {
  Discard();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::string target = FollowLinks(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && !S_ISREG(old.st_mode)) {
    fd_ = OpenForWriting(target);
    return fd_ >= 0;
  }
  if (exists) {
    // The permission that counts is the old file's, not the folder's.
    const int own = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (own < 0) return false;
    ::close(own);
  }
  fd_ = CreateTemporary(target, &tmp_);
  if (fd_ < 0) {
    tmp_.clear();
    return false;
  }
  if (!exists) {
    ::fchmod(fd_, 0666 & ~CurrentUmask());
  } else {
    ::fchmod(fd_, old.st_mode & 07777);
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // A file shared through its group: a new file could not keep its owner and group,
      // so it is written where it is.
      Discard();
      fd_ = OpenForWriting(target);
      return fd_ >= 0;
    }
  }
  target_ = target;
  return true;
}

bool ReplacementFile::Close() {
  if (fd_ < 0) return true;
  int error = 0;
  if (!tmp_.empty() && ::fsync(fd_) != 0) error = errno;
  // Some file systems report a full disk only when the file is closed.
  if (::close(fd_) != 0 && errno != EINTR && error == 0) error = errno;
  fd_ = -1;
  errno = error;
  return error == 0;
}

bool ReplacementFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = Close();
  if (tmp_.empty()) return ok;
  if (ok) ok = ::rename(tmp_.c_str(), target_.c_str()) == 0;
  const int error = errno;
  if (!ok) ::unlink(tmp_.c_str());
  tmp_.clear();
  if (ok) SyncFolderOf(target_);
  errno = error;
  return ok;
}

bool ReplacementFile::CommitIfMissing() {
  if (fd_ < 0 && tmp_.empty()) return false;
  const bool closed = Close();
  if (tmp_.empty()) return closed;
  // A hard link fails when the name exists: the no-replace rename.
  bool placed = closed && ::link(tmp_.c_str(), target_.c_str()) == 0;
  if (!placed && closed && errno != EEXIST) {
    struct stat st {};
    placed = ::lstat(target_.c_str(), &st) != 0 && errno == ENOENT &&
             ::rename(tmp_.c_str(), target_.c_str()) == 0;  // no hard links here
  }
  ::unlink(tmp_.c_str());
  tmp_.clear();
  if (placed) SyncFolderOf(target_);
  return placed;
}

void ReplacementFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

size_t PathLength(const std::string& path) { return path.size(); }

std::string ErrorText(int error) { return std::strerror(error); }

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenRegularFileForReading(const std::string& path) {
  // Non-blocking so that opening a FIFO with no writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int OpenForWriting(const std::string& path) {
  // Not blocking on open: a FIFO nobody reads must not hang the program.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

FileIdentity IdentityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return IdentityOfStat(st);
}

FileIdentity IdentityOfPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return IdentityOfStat(st);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameReplacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool IsDiskFullError(int error) { return error == ENOSPC || error == EDQUOT; }

ReadState ReadRegularFile(const std::string& path, std::string* data, std::string* reason) {
  data->clear();
  // Never opened in a way that could wait for ever on a FIFO or device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return ReadState::Missing;
    if (reason) *reason = "it cannot be read (" + ErrorText(e) + ")";
    return ReadState::Unreadable;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (reason) *reason = "it is not a regular file";
    return ReadState::Unreadable;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      if (reason) *reason = "it cannot be read (" + ErrorText(e) + ")";
      return ReadState::Unreadable;
    }
    if (n == 0) break;
    data->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadState::Read;
}

bool ReplaceFileContents(const std::string& path, const std::string& data, std::string* reason) {
  if (path.empty()) return Fail(reason, "no file name");
  const std::string target = FollowLinks(path);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT)
    return Fail(reason, "it cannot be reached (" + ErrorText(errno) + ")");
  int own = -1;  // the existing file, open for writing: the permission that counts
  if (exists) {
    if (!S_ISREG(old.st_mode)) return Fail(reason, "it is not a regular file");
    own = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (own < 0) return Fail(reason, "it cannot be written (" + ErrorText(errno) + ")");
  }
  std::string tmp;
  const int fd = CreateTemporary(target, &tmp);
  if (fd < 0) {
    const int e = errno;
    if (own >= 0) ::close(own);
    return Fail(reason, "its folder " + FolderOf(target) + " cannot be written (" +
                            ErrorText(e) + ")");
  }
  auto discard = [&](int error) {
    ::close(fd);
    ::unlink(tmp.c_str());
    if (own >= 0) ::close(own);
    return Fail(reason, "writing it failed (" + ErrorText(error) + ")");
  };
  int error = 0;
  if (!WriteAll(fd, data, -1, &error)) return discard(error);
  if (::fsync(fd) != 0) return discard(errno);
  if (exists) {
    ::fchmod(fd, old.st_mode & 07777);
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return RewriteInPlace(own, data, reason);
    }
  } else {
    ::fchmod(fd, 0644);
  }
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    if (own >= 0) ::close(own);
    return Fail(reason, "writing it failed (" + ErrorText(e) + ")");
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    if (own >= 0) ::close(own);
    return Fail(reason, "it cannot be replaced (" + ErrorText(e) + ")");
  }
  if (own >= 0) ::close(own);
  SyncFolderOf(target);
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& data) {
  std::string temp;
  const int fd = CreateTemporary(path, &temp);
  if (fd < 0) return false;
  ::fchmod(fd, 0666 & ~CurrentUmask());
  int error = 0;
  bool ok = WriteAll(fd, data, -1, &error);
  if (ok && ::fsync(fd) != 0) ok = false, error = errno;
  if (::close(fd) != 0 && ok && errno != EINTR) ok = false, error = errno;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    errno = error;
    return false;
  }
  SyncFolderOf(path);
  return true;
}

int DirectoryWriteError(const std::string& dir) {
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  return errno;
}

void ChangeCurrentDirectory(const std::string& dir) {
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
    // Only decides where a file dialog opens.
  }
}

bool MakeDirectories(const std::string& dir) {
  for (size_t next = dir.find('/', 1);; next = dir.find('/', next + 1)) {
    const std::string path = dir.substr(0, next);
    if (!path.empty() && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (next == std::string::npos) break;
  }
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> RegularFilesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat st {};
    if (::stat((prefix + name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

CopyOutcome CopyFileNoReplace(const std::string& src, const std::string& dst, std::string* error) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = "cannot read " + src + ": " + ErrorText(errno);
    return CopyOutcome::Failed;
  }
  // Through a temporary file in dst's folder, put in place only if dst is still missing.
  const size_t slash = dst.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : dst.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? dst : dst.substr(slash + 1);
  std::string tmp = folder + "." + name + ".XXXXXX";
  const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) {
    *error = "cannot write in " + folder + ": " + ErrorText(errno);
    ::close(in);
    return CopyOutcome::Failed;
  }
  bool ok = ::fchmod(out, 0644 & ~CurrentUmask()) == 0;
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += w > 0 ? w : 0;
    }
  }
  const int savedErrno = errno;
  ::close(in);
  ok = ::close(out) == 0 && ok;
  if (!ok) {
    *error = "cannot copy " + src + " to " + dst + ": " + ErrorText(savedErrno);
    ::unlink(tmp.c_str());
    return CopyOutcome::Failed;
  }
  // A hard link fails when the name exists, which is the no-replace rename we need.
  CopyOutcome outcome = CopyOutcome::Copied;
  if (::link(tmp.c_str(), dst.c_str()) != 0) {
    struct stat st {};
    if (errno == EEXIST) {
      outcome = CopyOutcome::Exists;
    } else if (!(::stat(dst.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) &&
               ::rename(tmp.c_str(), dst.c_str()) == 0) {
      return CopyOutcome::Copied;  // a file system without hard links
    } else {
      *error = "cannot create " + dst + ": " + ErrorText(errno);
      outcome = CopyOutcome::Failed;
    }
  }
  ::unlink(tmp.c_str());
  return outcome;
}

}  // namespace vexlor
