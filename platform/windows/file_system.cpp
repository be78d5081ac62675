// Files and folders on Windows: the Unicode calls, so any letter in a path works.
#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/windows/text.h"

namespace vexlor {
namespace {

using win::Wide;

// Stores the text only when the caller asked for a reason, and returns false so a check can end
// with one return statement.
bool Fail(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

// errno from the last Windows error, for callers that report errno.
int SetErrnoFromLastError() {
  // Returns the errno value as well as setting it, so a caller can keep it across later calls that
  // may change errno, as WriteFileAtomically does. Windows codes that ErrnoOf does not list become
  // EIO.
  const int e = win::ErrnoOf(GetLastError());
  errno = e;
  return e;
}

std::string LastErrorText() { return win::SystemErrorText(GetLastError()); }

// Keeps the trailing separator, so "C:\a\b.ini" gives "C:\a\". A bare name with no folder gives
// ".\", naming the current folder in a message.
std::string FolderOf(const std::string& path) {
  const size_t slash = LastSeparator(path);
  return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}

// Handles opened with this let other programs read, write, rename or delete the same file while
// they are held.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Asks only for FILE_READ_ATTRIBUTES, which is enough for GetFileInformationByHandle. With
// followLinks false, a symbolic link or junction is opened itself rather than what it points to.
// On failure this returns INVALID_HANDLE_VALUE, and callers close only valid handles.
HANDLE OpenAttributes(const std::string& path, bool followLinks) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;  // also opens folders
  if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     flags, nullptr);
}

// An invalid handle or a failed query gives a default FileIdentity whose exists stays false. The
// volume serial and the 64-bit file index together tell one file apart from another, whatever path
// reached it. regular refuses folders, reparse points and handles that are not on disk, such as
// consoles or pipes.
FileIdentity IdentityOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return {};
  FileIdentity id;
  id.exists = true;
  id.regular = GetFileType(h) == FILE_TYPE_DISK &&
               !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

// Each WriteFile call gets at most 1 MiB so its count fits a DWORD; a 2.5 MiB string takes 1 MiB,
// 1 MiB, then 0.5 MiB. A failed call, or one that writes zero bytes, returns false instead of
// looping forever.
bool WriteAll(HANDLE h, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
    DWORD n = 0;
    if (!WriteFile(h, data.data() + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

// A new, empty file beside target whose name nobody else has; INVALID_HANDLE_VALUE when
// the folder cannot be written.
HANDLE CreateTemporaryBeside(const std::string& target, std::string* name) {
  // One counter serves every call in the process, and the process id separates processes.
  // CREATE_NEW still refuses a name that exists, for example one left by an earlier process that
  // had the same id.
  static unsigned serial = 0;
  // Clearing leftovers first keeps the temporaries of ended runs from piling up beside the target.
  RemoveStaleTemporaries(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = target + ".tmp" + std::to_string(GetCurrentProcessId()) + "." +
            std::to_string(++serial);
    const HANDLE h = CreateFileW(Wide(*name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a name clash tries again. Any other failure, such as no access or a missing folder,
    // returns at once with GetLastError() still holding its cause for the caller.
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

// Writes data into a new temporary file beside target; its name in *tmp. False with
// *reason set (the temporary file is gone again).
// *reason set and the Windows error in *error (the temporary file is gone again).
bool WriteTemporary(const std::string& target, const std::string& data, std::string* tmp,
                    std::string* reason, DWORD* error = nullptr) {
  const HANDLE h = CreateTemporaryBeside(target, tmp);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (error) *error = e;
    return Fail(reason, "its folder " + FolderOf(target) + " cannot be written (" +
                            win::SystemErrorText(e) + ")");
  }
  // The error is read before CloseHandle can overwrite it. The flush puts the data on disk before
  // a later rename makes it visible under the real name.
  bool ok = WriteAll(h, data) && FlushFileBuffers(h);
  const DWORD e = GetLastError();
  // The handle is closed even after a failed write, and a failed close also counts as failure.
  ok = CloseHandle(h) && ok;
  if (!ok) {
    if (error) *error = e;
    DeleteFileW(Wide(*tmp).c_str());
    return Fail(reason, "writing it failed (" + win::SystemErrorText(e) + ")");
  }
  return true;
}

// A process of that id still runs (or cannot be asked, which counts as running).
bool ProcessRuns(unsigned long pid) {
  // SYNCHRONIZE is enough to wait on the process. ERROR_INVALID_PARAMETER is what OpenProcess
  // gives for an id with no process; any other refusal, such as another user's process, keeps its
  // temporaries.
  const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;
  // A zero-length wait times out only while the process has not ended.
  const bool runs = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return runs;
}

// "PID.N" of our temporaries' names; false for anything else.
bool ParseOwnSuffix(const std::string& rest, unsigned long* pid) {
  const size_t dot = rest.find('.');
  // The rest must be digits with exactly one dot, neither first nor last, and at most nine digits
  // before it, so stoul cannot overflow. "1234.7" gives 1234; ".7", "1234.", "12a.3" and "1.2.3"
  // are refused.
  if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size() || dot > 9) return false;
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != dot && !std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
  *pid = std::stoul(rest.substr(0, dot));
  // A pid of 0 is refused.
  return *pid > 0;
}

}  // namespace

bool IsAbsolutePath(const std::string& path) {
  // "\\server\share" and "C:\x" count as absolute; "C:x" (relative to drive C's current folder)
  // and "\x" (root of the current drive) do not.
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) return true;
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
         path[1] == ':' && IsPathSeparator(path[2]);
}

// Counts UTF-16 units, the unit Windows path limits use, so a letter outside the Basic
// Multilingual Plane counts as 2.
size_t PathLength(const std::string& path) { return Wide(path).size(); }

// Meant for errno values, including those set from Windows errors by SetErrnoFromLastError.
std::string ErrorText(int error) { return std::strerror(error); }

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  // Any failed query, whether the file is missing or cannot be reached, counts as absent.
  const DWORD a = GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD a = GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int OpenRegularFileForReading(const std::string& path) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so the regularity check below refuses it
  // with EINVAL instead of a Windows error.
  const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return -1;
  }
  if (!IdentityOfHandle(h).regular) {
    CloseHandle(h);
    errno = EINVAL;
    return -1;
  }
  // On success the returned descriptor owns the handle, and _close releases both; if the
  // conversion fails, the handle is closed here instead.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

int OpenForWriting(const std::string& path) {
  // Truncates an existing file. _O_NOINHERIT keeps child processes from inheriting the descriptor.
  // Returns -1 with errno set on failure.
  return _wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

int OpenForReading(const std::string& path) {
  return _wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

FileIdentity IdentityOf(int fd) {
  // The handle stays owned by the descriptor and is not closed here.
  return IdentityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

FileIdentity IdentityOfPath(const std::string& path) {
  // Links are not followed, so a link's own identity is returned rather than its target's.
  const HANDLE h = OpenAttributes(path, false);
  const FileIdentity id = IdentityOfHandle(h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return id;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  // Both sides follow links, so a link and the file it points to compare as one file.
  const HANDLE ha = OpenAttributes(a, true);
  const HANDLE hb = OpenAttributes(b, true);
  const bool same = IdentityOfHandle(ha) == IdentityOfHandle(hb);
  if (ha != INVALID_HANDLE_VALUE) CloseHandle(ha);
  if (hb != INVALID_HANDLE_VALUE) CloseHandle(hb);
  return same;
}

bool RemoveFile(const std::string& path) {
  if (DeleteFileW(Wide(path).c_str())) return true;
  SetErrnoFromLastError();
  return false;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  // MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  SetErrnoFromLastError();
  return false;
}

// ErrnoOf gives ENOSPC for both ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL.
bool IsDiskFullError(int error) { return error == ENOSPC; }

ReadState ReadRegularFile(const std::string& path, std::string* data, std::string* reason) {
  // A missing file, or a failure before reading starts, leaves data empty; a failure partway
  // leaves what was read so far.
  data->clear();
  const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    // Missing means the file or a folder on its path is absent; every other failure is Unreadable,
    // with a reason.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return ReadState::Missing;
    if (reason) *reason = "it cannot be read (" + win::SystemErrorText(e) + ")";
    return ReadState::Unreadable;
  }
  if (!IdentityOfHandle(h).regular) {
    CloseHandle(h);
    if (reason) *reason = "it is not a regular file";
    return ReadState::Unreadable;
  }
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
      const DWORD e = GetLastError();
      CloseHandle(h);
      if (reason) *reason = "it cannot be read (" + win::SystemErrorText(e) + ")";
      return ReadState::Unreadable;
    }
    // A successful read of zero bytes marks the end of the file.
    if (n == 0) break;
    data->append(buffer, n);
  }
  CloseHandle(h);
  return ReadState::Read;
}

bool ReplaceFileContents(const std::string& path, const std::string& data, std::string* reason) {
  if (path.empty()) return Fail(reason, "no file name");
  const std::wstring target = Wide(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A missing folder on the path gives ERROR_PATH_NOT_FOUND, so this reports "cannot be reached"
  // and creates nothing.
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND)
    return Fail(reason, "it cannot be reached (" + LastErrorText() + ")");
  if (exists) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(reason, "it is not a regular file");
    if (attributes & FILE_ATTRIBUTE_READONLY)
      return Fail(reason, "it cannot be written (it is read-only)");
    // The permission that counts is the existing file's: a read-only file or one whose
    // security settings refuse this user is left alone.
    const HANDLE own = CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (own == INVALID_HANDLE_VALUE)
      return Fail(reason, "it cannot be written (" + LastErrorText() + ")");
    // A device name such as a console opens but is not on disk, and this function refuses it.
    const bool regular = GetFileType(own) == FILE_TYPE_DISK;
    CloseHandle(own);
    if (!regular) return Fail(reason, "it is not a regular file");
  }
  std::string tmp;
  // The temporary sits in the target's own folder, so the final step is a rename within one
  // volume.
  if (!WriteTemporary(path, data, &tmp, reason)) return false;
  // ReplaceFileW keeps the old file's attributes and security settings on the new one.
  const bool moved =
      exists ? ReplaceFileW(target.c_str(), Wide(tmp).c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
             : MoveFileExW(Wide(tmp).c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) {
    const DWORD e = GetLastError();
    // On failure the target keeps its old contents, and the temporary is removed.
    DeleteFileW(Wide(tmp).c_str());
    return Fail(reason, "it cannot be replaced (" + win::SystemErrorText(e) + ")");
  }
  return true;
}

// Unlike ReplaceFileContents, this runs no checks on the target and replaces it by a plain move,
// so the new file carries the temporary's attributes. It reports failure only through errno.
bool WriteFileAtomically(const std::string& path, const std::string& data) {
  std::string tmp, reason;
  DWORD error = 0;
  if (!WriteTemporary(path, data, &tmp, &reason, &error)) {
    // The real cause (a full disk, a folder this user may not write) for the message.
    errno = win::ErrnoOf(error);
    return false;
  }
  if (MoveFileExW(Wide(tmp).c_str(), Wide(path).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  const int e = SetErrnoFromLastError();
  DeleteFileW(Wide(tmp).c_str());
  // Set again after the clean-up, so the caller sees the move's error.
  errno = e;
  return false;
}

void RemoveStaleTemporaries(const std::string& target) {
  const size_t slash = LastSeparator(target);
  // prefix holds only the file-name part, because cFileName holds bare names; dirPart is added
  // back to delete one.
  const std::string dirPart = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string prefix = target.substr(dirPart.size()) + ".tmp";
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(Wide(target + ".tmp*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  FILETIME nowFt;
  GetSystemTimeAsFileTime(&nowFt);
  // FILETIME counts 100 ns ticks, so 60ull * 10000000ull is 60 seconds.
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::string name = win::Narrow(found.cFileName);
    // The name must have at least one character after ".tmp". The comparison ignores case, as
    // Windows names do.
    if (name.size() <= prefix.size() || _strnicmp(name.c_str(), prefix.c_str(), prefix.size()) != 0)
      continue;
    const std::string rest = name.substr(prefix.size());
    unsigned long pid = 0;
    bool stale = false;
    if (ParseOwnSuffix(rest, &pid)) {
      // The current process's own temporaries are kept, since they may still be in use.
      stale = pid != GetCurrentProcessId() && !ProcessRuns(pid);
    } else if (rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char c) {
                 return std::isalnum(static_cast<unsigned char>(c));
               })) {
      // Named at random by earlier versions: no owner to ask, so only when long idle.
      stale = ticks(nowFt) - ticks(found.ftLastWriteTime) > 60ull * 10000000ull;
    }
    // A failed delete is ignored; the next call tries again.
    if (stale) DeleteFileW(Wide(dirPart + name).c_str());
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// Renames on Windows are made durable by MOVEFILE_WRITE_THROUGH; there is no folder to
// flush.
void SyncFolderOf(const std::string&) {}

// Returns true when the file is gone afterwards or was never there. Otherwise it truncates the
// file to zero length in place.
bool DiscardFileContents(const std::string& path) {
  const std::wstring w = Wide(path);
  if (DeleteFileW(w.c_str())) return true;
  const DWORD e = GetLastError();
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return true;
  // Held open by another program, or a folder we may not change: shortening needs no
  // free space either.
  const HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, kShareAll, nullptr, TRUNCATE_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Destroying the object deletes an uncommitted temporary.
ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open(const std::string& path) {
  // Reopening first drops whatever an earlier Open left unfinished.
  Discard();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::wstring target = Wide(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      errno = EISDIR;
      return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      errno = EACCES;
      return false;
    }
    const HANDLE own =
        CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (own == INVALID_HANDLE_VALUE) {
      SetErrnoFromLastError();
      return false;
    }
    const bool regular = GetFileType(own) == FILE_TYPE_DISK;
    CloseHandle(own);
    if (!regular) {  // a device: written directly
      // tmp_ stays empty in this case, so Commit only closes the descriptor.
      fd_ = OpenForWriting(path);
      return fd_ >= 0;
    }
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    SetErrnoFromLastError();
    return false;
  }
  // A file written here replaces the target only at Commit; until then, readers of the target see
  // its old contents.
  const HANDLE h = CreateTemporaryBeside(path, &tmp_);
  if (h == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    tmp_.clear();
    return false;
  }
  // From here fd_ owns the handle, and closing fd_ closes it.
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd_ < 0) {
    CloseHandle(h);
    DeleteFileW(Wide(tmp_).c_str());
    tmp_.clear();
    errno = EMFILE;
    return false;
  }
  target_ = path;
  return true;
}

// Only a temporary is flushed to disk with _commit; a device is only closed. The first error is
// kept in errno, which is 0 on success. fd_ becomes -1 even after a failure, so a second call
// returns true.
bool ReplacementFile::Close() {
  if (fd_ < 0) return true;
  int error = 0;
  if (!tmp_.empty() && _commit(fd_) != 0) error = errno;
  if (_close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  errno = error;
  return error == 0;
}

// Without an open descriptor this fails with EBADF. Whatever happens, tmp_ is empty afterwards and
// a failed temporary is deleted, so nothing is left for Discard.
bool ReplacementFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = Close();
  if (tmp_.empty()) return ok;
  int error = errno;
  if (ok) {
    const std::wstring target = Wide(target_), tmp = Wide(tmp_);
    // ReplaceFileW keeps the old file's attributes and security settings on the new one.
    ok = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES
             ? ReplaceFileW(target.c_str(), tmp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                            nullptr, nullptr) != 0
             : MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) error = SetErrnoFromLastError();
  }
  if (!ok) DeleteFileW(Wide(tmp_).c_str());
  tmp_.clear();
  errno = error;
  return ok;
}

// Also works after Close(): fd_ is then -1, but tmp_ still names the finished temporary. When the
// target name is taken, the temporary is deleted, the existing file is untouched, and the result
// is false.
bool ReplacementFile::CommitIfMissing() {
  if (fd_ < 0 && tmp_.empty()) return false;
  const bool closed = Close();
  if (tmp_.empty()) return closed;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  const bool placed =
      closed && MoveFileExW(Wide(tmp_).c_str(), Wide(target_).c_str(), MOVEFILE_WRITE_THROUGH);
  if (!placed) DeleteFileW(Wide(tmp_).c_str());
  tmp_.clear();
  return placed;
}

// Can run any number of times; after the first call, fd_ is -1 and tmp_ is empty.
void ReplacementFile::Discard() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) DeleteFileW(Wide(tmp_).c_str());
  tmp_.clear();
}

// Returns 0 when a file could be created in dir, otherwise an errno value. The probe uses the same
// naming and clean-up as a settings write, so earlier probes left behind are removed too.
int DirectoryWriteError(const std::string& dir) {
  // Windows has no access() that tells: try what a settings write would do.
  std::string base = dir;
  if (!base.empty() && !IsPathSeparator(base.back())) base += '\\';
  std::string name;
  const HANDLE h = CreateTemporaryBeside(base + "write-test", &name);
  if (h == INVALID_HANDLE_VALUE) return win::ErrnoOf(GetLastError());
  CloseHandle(h);
  DeleteFileW(Wide(name).c_str());
  return 0;
}

void ChangeCurrentDirectory(const std::string& dir) {
  // A failure is ignored.
  if (!dir.empty()) SetCurrentDirectoryW(Wide(dir).c_str());  // only where a dialog opens
}

bool MakeDirectories(const std::string& dir) {
  // Skip the root: "C:\" or "\\server\share\".
  size_t start = 0;
  if (dir.size() >= 2 && IsPathSeparator(dir[0]) && IsPathSeparator(dir[1])) {
    size_t server = dir.find_first_of(kPathSeparators, 2);
    size_t share = server == std::string::npos ? server : dir.find_first_of(kPathSeparators, server + 1);
    // "\\srv\share\a" starts after "share\". A UNC path with no share part skips everything, so
    // nothing is created and only the final check runs.
    start = share == std::string::npos ? dir.size() : share + 1;
  } else if (dir.size() >= 2 && dir[1] == ':') {
    // "C:\a" starts at 3; "C:a" starts at 2.
    start = dir.size() >= 3 && IsPathSeparator(dir[2]) ? 3 : 2;
  }
  // Each prefix that ends before a separator is created in turn, then the whole path. "C:\a\b"
  // tries "C:" (skipped, inside the root), then "C:\a", then "C:\a\b".
  for (size_t next = dir.find_first_of(kPathSeparators, start);;
       next = dir.find_first_of(kPathSeparators, next + 1)) {
    const std::string path = dir.substr(0, next);
    // A folder that already exists is fine; the final DirectoryExists makes sure a file with that
    // name does not pass as one.
    if (path.size() > start && !CreateDirectoryW(Wide(path).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      SetErrnoFromLastError();
      return false;
    }
    if (next == std::string::npos) break;
  }
  return DirectoryExists(dir);
}

// Returns bare names, sorted by their UTF-8 bytes, and an empty list when the folder cannot be
// listed. Every name starting with '.' is skipped, which also drops "." and "..".
std::vector<std::string> RegularFilesIn(const std::string& dir) {
  std::vector<std::string> names;
  const std::string prefix = dir.empty() || IsPathSeparator(dir.back()) ? dir : dir + "\\";
  WIN32_FIND_DATAW found{};
  const HANDLE h = FindFirstFileW(Wide(prefix + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = win::Narrow(found.cFileName);
    if (name.empty() || name[0] == '.' || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      continue;
    names.push_back(name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

CopyOutcome CopyFileNoReplace(const std::string& src, const std::string& dst, std::string* error) {
  // Copied under a temporary name, then moved without replacing: another program's copy
  // that appeared meanwhile stays, and nobody sees half a file under the real name.
  const size_t slash = LastSeparator(dst);
  const std::string folder = slash == std::string::npos ? "" : dst.substr(0, slash + 1);
  // For example, "C:\x\a.ini" copies to "C:\x\.a.ini.1234.tmp" first.
  const std::string tmp =
      folder + "." + dst.substr(slash == std::string::npos ? 0 : slash + 1) + "." +
      std::to_string(GetCurrentProcessId()) + ".tmp";
  // FALSE lets the copy overwrite a temporary that an earlier run with the same process id left
  // behind.
  if (!CopyFileW(Wide(src).c_str(), Wide(tmp).c_str(), FALSE)) {
    const DWORD e = GetLastError();
    DeleteFileW(Wide(tmp).c_str());
    *error = "cannot copy " + src + " to " + dst + ": " + win::SystemErrorText(e);
    return CopyOutcome::Failed;
  }
  SetFileAttributesW(Wide(tmp).c_str(), FILE_ATTRIBUTE_NORMAL);  // not the source's read-only
  if (MoveFileExW(Wide(tmp).c_str(), Wide(dst).c_str(), MOVEFILE_WRITE_THROUGH))
    return CopyOutcome::Copied;
  const DWORD e = GetLastError();
  DeleteFileW(Wide(tmp).c_str());
  // Exists means another file already holds the name. *error is written only on Failed, so it must
  // point somewhere.
  if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return CopyOutcome::Exists;
  *error = "cannot create " + dst + ": " + win::SystemErrorText(e);
  return CopyOutcome::Failed;
}

}  // namespace vexlor
