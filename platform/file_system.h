// Files and folders by name, the same on Linux and Windows. Paths are UTF-8 text; on
// Windows they go to the system's Unicode calls, so a program directory or hex file with
// any letters in its name works. Descriptors are the C library's (read, close).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexlor {

// Separators of a path: '/' on Linux, where a backslash is an ordinary character of a
// file name; '\' and '/' on Windows.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "\\/";
inline constexpr char kPreferredSeparator = '\\';
#else
inline constexpr const char* kPathSeparators = "/";
inline constexpr char kPreferredSeparator = '/';
#endif

inline bool IsPathSeparator(char c) {
  for (const char* s = kPathSeparators; *s; ++s)
    if (c == *s) return true;
  return false;
}
// Position of the last separator, or npos.
inline size_t LastSeparator(const std::string& path) { return path.find_last_of(kPathSeparators); }
// "/opt/x" on Linux; "C:\x", "C:/x" and "\\server\share\x" on Windows.
bool IsAbsolutePath(const std::string& path);
// Length as the system counts it against its path limits: bytes on Linux, UTF-16 units
// on Windows.
size_t PathLength(const std::string& path);

// The standard library's path of a UTF-8 text, and back. On Windows the library would
// take narrow text in the local code page; these keep every letter.
#ifdef _WIN32
inline std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
#else
inline std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::path(utf8); }
inline std::string PathText(const std::filesystem::path& path) { return path.string(); }
#endif

// The system's words for an errno value.
std::string ErrorText(int error);

// Opens a regular file for reading; -1 with errno set otherwise. A FIFO, a device or a
// directory would hang a reader or feed it for ever, so they fail (errno EINVAL); the
// open itself never waits.
int OpenRegularFileForReading(const std::string& path);
// Creates or empties path for writing; -1 with errno set. Never waits (a FIFO nobody
// reads).
int OpenForWriting(const std::string& path);
// Opens path for reading, whatever it is, without waiting; -1 with errno set.
int OpenForReading(const std::string& path);

// What a file is and which one: two names of one file give equal ids.
struct FileIdentity {
  bool exists = false;
  bool regular = false;
  uint64_t volume = 0, index = 0;
  bool operator==(const FileIdentity& o) const {
    return exists && o.exists && volume == o.volume && index == o.index;
  }
};
FileIdentity IdentityOf(int fd);
// A symbolic link at path counts as itself, not as what it points to.
FileIdentity IdentityOfPath(const std::string& path);
// Both names lead to the same existing file (links followed).
bool SameFile(const std::string& a, const std::string& b);

bool RemoveFile(const std::string& path);
// Renames, replacing a file of the new name; false with errno set.
bool RenameReplacing(const std::string& from, const std::string& to);
// A write that failed because the disk or the user's quota is full.
bool IsDiskFullError(int error);

// Reads a whole regular file. Missing: no such file (nothing else set); Unreadable: why
// in *reason ("it cannot be read (Permission denied)", "it is not a regular file").
enum class ReadState { Missing, Read, Unreadable };
ReadState ReadRegularFile(const std::string& path, std::string* data, std::string* reason);

// Replaces the whole content of path in one step, so that a crash never leaves half a
// file: the text goes to a new file in the same folder that then takes the old one's
// place. An existing file that cannot be written is left alone (false, *reason says
// why); its permissions (owner, group and mode, or its security settings) stay; a
// symbolic link is written through. A new file is readable by everyone, writable by its
// owner.
bool ReplaceFileContents(const std::string& path, const std::string& data, std::string* reason);

// Writes path through a new file renamed over it, so a reader sees the old content or
// the new one, never half; the new file takes the usual permissions of a new file.
bool WriteFileAtomically(const std::string& path, const std::string& data);

// A new file written beside the file it replaces and put in its place only when whole:
// a reader, a crash or a full disk leaves the old content or the new one, never half.
// The temporary is named TARGET.tmpPID.N so that a writer that was killed can be told
// from one still at work (RemoveStaleTemporaries).
//
//   ReplacementFile f;
//   if (!f.Open(path)) -> errno says why; nothing was touched
//   write(f.fd(), ...)
//   f.Commit() -> false with errno: the old file is as it was, the temporary gone
//   (or f.Discard(): the same without the new content)
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();  // discards what was not committed
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // A regular file or nothing at path (links followed): a temporary beside it. Anything
  // else (a device, a FIFO) is written directly, opened without waiting: there is no
  // file to keep. An existing file this user may not write is refused (EACCES), as
  // writing it in place would be. False with errno set.
  bool Open(const std::string& path);
  int fd() const { return fd_; }
  // True when writes go to a temporary that Commit puts in place.
  bool replacing() const { return !tmp_.empty(); }
  // Everything to the disk, the temporary in place of the old file, and the rename made
  // durable. False with errno set; then the old file is untouched and the temporary gone.
  bool Commit();
  // Closes and removes the temporary; the old file stays as it was.
  void Discard();
  // Closes and puts what was written in place only when nothing has the name (an
  // existing file is never replaced by a part); otherwise as Discard. True when placed.
  bool CommitIfMissing();

 private:
  bool Close();
  int fd_ = -1;
  std::string target_, tmp_;
};

// Removes the temporaries of target that writers which are gone left behind (the
// writer's process no longer runs), and the older random-named ones (TARGET.tmpXXXXXX)
// untouched for over a minute. Each replacing write calls it first.
void RemoveStaleTemporaries(const std::string& target);

// Makes a rename in path's folder survive a power cut.
void SyncFolderOf(const std::string& path);

// Empties what a result file said without needing a free byte: removes path, or when it
// cannot be removed, shortens it to nothing. True when path now names nothing or an
// empty file.
bool DiscardFileContents(const std::string& path);

// 0 when this process may create files in dir, else the errno that says why not.
int DirectoryWriteError(const std::string& dir);

// Where relative names and file dialogs start; failures are ignored (nothing depends on
// it but where a dialog opens).
void ChangeCurrentDirectory(const std::string& dir);

// Makes dir and its missing parents, private to the user where the system has such a
// thing. True when dir exists afterwards.
bool MakeDirectories(const std::string& dir);

// The names of the regular files directly in dir, sorted; hidden ones (".name") left out.
std::vector<std::string> RegularFilesIn(const std::string& dir);

enum class CopyOutcome { Copied, Exists, Failed };
// Copies src to dst only if dst does not exist, never replacing a file another program
// put there a moment ago; Failed with *error for a person.
CopyOutcome CopyFileNoReplace(const std::string& src, const std::string& dst, std::string* error);

}  // namespace vexlor
