// Files replaced whole: the old content until the new one is complete, whatever stops
// the write, and no temporaries left behind by writers that are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/testing/temp_dir.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "platform/testing/full_disk.h"
#endif

namespace vexlor {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

// The names in dir, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(FsPath(dir)))
    names.push_back(PathText(e.path().filename()));
  // Sorted so tests can compare against a fixed list, whatever order the directory iterator gives.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplacementFile, TheOldContentStaysUntilCommitAndAfterDiscard) {
  TempDir dir;
  const std::string path = dir.Write("out.mhx", "old");
  const std::string text(100000, 'n');
  {
    ReplacementFile f;
    ASSERT_TRUE(f.Open(path));
    ASSERT_TRUE(f.replacing());
    // The bytes go to the temporary's descriptor, which is why the target still reads "old" right
    // after.
    ASSERT_EQ(::write(f.fd(), text.data(), text.size()), static_cast<long>(text.size()));
    EXPECT_EQ(ReadFile(path), "old");
    f.Discard();
  }
  EXPECT_EQ(ReadFile(path), "old");
  // Discard leaves only the target, with no temporary in the directory.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.mhx"});
  {
    ReplacementFile f;  // going out of scope without Commit is a Discard
    ASSERT_TRUE(f.Open(path));
    ASSERT_EQ(::write(f.fd(), "x", 1), 1);
  }
  EXPECT_EQ(ReadFile(path), "old");
  ReplacementFile f;
  ASSERT_TRUE(f.Open(path));
  ASSERT_EQ(::write(f.fd(), text.data(), text.size()), static_cast<long>(text.size()));
  // Commit puts the new content in place, and afterwards only out.mhx remains.
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.mhx"});
}

TEST(ReplacementFile, APartIsPlacedOnlyWhereNoFileWas) {
  TempDir dir;
  ReplacementFile fresh;
  ASSERT_TRUE(fresh.Open(dir.File("new.bin")));
  ASSERT_EQ(::write(fresh.fd(), "part", 4), 4);
  // CommitIfMissing places the part only where no file has that name. It succeeds for new.bin, but
  // fails for old.bin and leaves "old" there.
  EXPECT_TRUE(fresh.CommitIfMissing());
  EXPECT_EQ(dir.Read("new.bin"), "part");

  const std::string old = dir.Write("old.bin", "old");
  ReplacementFile over;
  ASSERT_TRUE(over.Open(old));
  ASSERT_EQ(::write(over.fd(), "part", 4), 4);
  EXPECT_FALSE(over.CommitIfMissing());
  EXPECT_EQ(ReadFile(old), "old");
  // The refused commit left no temporary behind: only the two targets are listed.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"new.bin", "old.bin"}));
}

TEST(WriteFileAtomically, ATemporaryThatCannotBeMadeKeepsItsRealError) {
  TempDir dir;
  // errno is cleared first, so the check shows that ENOENT came from the missing folder and not
  // from an earlier call.
  errno = 0;
  EXPECT_FALSE(WriteFileAtomically(dir.File("missing/MESSFILE.TXT"), "OK"));
  EXPECT_EQ(errno, ENOENT);
}

#ifndef _WIN32

// Each writer that replaces a file: old content on a full disk, and nothing left over.
struct Writer {
  const char* name;
  std::function<bool(const std::string& path, const std::string& text)> write;
};

// Each writer returns false on any failure. The first loops over partial writes to
// ReplacementFile's descriptor before Commit; the others call the library writers on the same
// path.
const Writer kWriters[] = {
    {"ReplacementFile",
     [](const std::string& path, const std::string& text) {
       ReplacementFile f;
       if (!f.Open(path)) return false;
       for (size_t done = 0; done < text.size();) {
         const ssize_t n = ::write(f.fd(), text.data() + done, text.size() - done);
         if (n <= 0) return false;
         done += static_cast<size_t>(n);
       }
       return f.Commit();
     }},
    {"ResultFile", [](const std::string& path,
                      const std::string& text) { return WriteFileAtomically(path, text); }},
    {"Settings",
     [](const std::string& path, const std::string& text) {
       return ini::WriteString(path, "Com", "Com", text);
     }},
};

// The bool parameter picks the method: true for a filled small tmpfs, false for a file-size limit.
class FullDisk : public ::testing::TestWithParam<std::tuple<Writer, bool>> {};

TEST_P(FullDisk, LeavesTheOldContentAndNoTemporary) {
  const auto& [writer, smallDisk] = GetParam();
  // A 256 KiB disk is already smaller than the 300 KiB content, and Fill then takes whatever space
  // is left.
  testing::SmallDisk disk(256 * 1024);
  TempDir plain;
  // Only the small-disk variant needs root; the file-size-limit variant runs for any user.
  if (smallDisk && !disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string dir = smallDisk ? disk.path() : plain.path();
  const std::string path = dir + "file.txt";
  const std::string old = "[Com]\r\nCom=1\r\n";
  // The old content is written before Fill or the limit applies, so it is fully there to be kept.
  std::ofstream(path, std::ios::binary) << old;
  const std::string big(300 * 1024, '7');
  bool written;
  if (smallDisk) {
    ASSERT_TRUE(disk.Fill());
    written = writer.write(path, big);
    EXPECT_EQ(errno, ENOSPC);
  } else {
    // 4096 bytes is far below the 300 KiB content, so the write fails with EFBIG. The limit ends
    // with this block, before the checks read and list files.
    testing::FileSizeLimit limit(4096);
    written = writer.write(path, big);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(path), old);
  std::vector<std::string> names = Names(dir);
  // The filler file from Fill is not the writer's, so it is removed from the list before requiring
  // that only file.txt is left.
  std::erase(names, ".filler");
  EXPECT_EQ(names, std::vector<std::string>{"file.txt"});
}

// The name joins writer and method, as in ReplacementFile_SmallDisk, for six cases in all.
INSTANTIATE_TEST_SUITE_P(Writers, FullDisk,
                         ::testing::Combine(::testing::ValuesIn(kWriters), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_SmallDisk" : "_FileSizeLimit");
                         });

TEST(StaleTemporaries, ThoseOfWritersThatAreGoneAreRemovedByTheNextWrite) {
  TempDir dir;
  // A child that exits at once gives the pid of a process that has ended, used to name a gone
  // writer's temporary.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string gone = std::to_string(child);
  const std::string target = dir.Write("DATAFILE.TXT", "[Recent]\r\nCPU=1\r\n");
  dir.Write("DATAFILE.TXT.tmp" + gone + ".3", "half");      // killed writer: removed
  // Pid 1 always runs, so its temporary counts as busy.
  dir.Write("DATAFILE.TXT.tmp1.3", "busy");                 // a process that runs: kept
  dir.Write("DATAFILE.TXT.tmpAb3xY9", "half");              // older naming, idle: removed
  dir.Write("DATAFILE.TXT.tmpQq7rT2", "busy");              // older naming, fresh: kept
  dir.Write("DATAFILE.TXT.tmp" + gone + ".x", "not ours");  // not our naming: kept
  dir.Write("Customize.ini.tmp" + gone + ".1", "other");    // another file's: kept
  struct utimbuf old {};
  // An hour-old modification time makes this old-style temporary count as idle, while the other
  // one keeps its fresh time.
  old.actime = old.modtime = ::time(nullptr) - 3600;
  ASSERT_EQ(::utime(dir.File("DATAFILE.TXT.tmpAb3xY9").c_str(), &old), 0);

  // The write itself triggers the removal of stale temporaries next to the target.
  ASSERT_TRUE(ini::WriteString(target, "Recent", "CPU", "2"));
  std::vector<std::string> kept = {"Customize.ini.tmp" + gone + ".1", "DATAFILE.TXT",
                                   "DATAFILE.TXT.tmp" + gone + ".x", "DATAFILE.TXT.tmp1.3",
                                   "DATAFILE.TXT.tmpQq7rT2"};
  std::sort(kept.begin(), kept.end());
  // The gone writer's numbered temporary and the idle old-style one are gone, and every other name
  // remains.
  EXPECT_EQ(Names(dir.path()), kept);
  EXPECT_EQ(ReadFile(target), "[Recent]\r\nCPU=2\r\n");
}

#endif  // _WIN32

}  // namespace
}  // namespace vexlor
