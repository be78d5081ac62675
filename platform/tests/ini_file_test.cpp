/*
 * Checks the INI reader and writer through the free functions, which take a path on every call,
 * and through a Profile object built from the same file, and requires both to give the same
 * answers. Reads are checked for case-blind names, trimmed and unquoted values, length limits,
 * integer and hex conversion, line ends and a leading byte order mark. Writes are checked for
 * in-place replacement, appending, batches, the format of created files and, on POSIX, that links,
 * owner, mode and files the user may not read or write all survive. The tests that touch files
 * make them in a TempDir of their own.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/stored_path.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/unprivileged.h"

namespace vexlor::ini {
namespace {

using vexlor::testing::Checks;
using vexlor::testing::ReadFile;
using vexlor::testing::TempDir;

#ifndef _WIN32
// lstat rather than stat, so a symbolic link reports itself and the link tests can see it is still
// a link after a write.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}
#endif

// "CHIP" and "startaddress" still find "[Chip]" and "StartAddress". A key that is present with an
// empty value returns "" and not the default, and HasKey draws the same line. A file that does not
// exist reads like a missing key.
TEST(IniRead, NamesMatchWithoutRegardToCaseAndMissingGivesDefault) {
  TempDir dir;
  std::string f = dir.Write("a.ini", "[Chip]\r\nStartAddress = 80000 \r\nEmpty=\r\n");
  EXPECT_EQ(GetString(f, "CHIP", "startaddress", "x"), "80000");  // blanks trimmed
  EXPECT_EQ(GetString(f, "chip", "Empty", "x"), "");              // present but empty
  EXPECT_EQ(GetString(f, "Chip", "Missing", "dflt"), "dflt");
  EXPECT_EQ(GetString(f, "Other", "StartAddress", "dflt"), "dflt");
  EXPECT_EQ(GetString(dir.File("nofile.ini"), "Chip", "StartAddress", "d"), "d");
  EXPECT_TRUE(HasKey(f, "chip", "EMPTY"));
  EXPECT_FALSE(HasKey(f, "chip", "Missing"));
}

// 300 characters are stored but only 255 come back by default. A fifth argument of 259 raises that
// limit.
TEST(IniRead, ValuesAreCutToTheCallersLimit) {
  TempDir dir;
  std::string f = dir.Write("a.ini", "[S]\nK=" + std::string(300, 'x') + "\n");
  EXPECT_EQ(GetString(f, "S", "K", "").size(), 255u);
  EXPECT_EQ(GetString(f, "S", "K", "", 259).size(), 259u);
}

// "[a]" repeats "[A]" when case is ignored, so its K=3 and L=4 are never seen. L reads as its
// default, and SectionNames lists only A and B.
TEST(IniRead, OnlyTheFirstSectionOfARepeatedNameCounts) {
  TempDir dir;
  std::string f = dir.Write("a.ini", "[A]\nK=1\n[B]\nK=2\n[a]\nK=3\nL=4\n");
  EXPECT_EQ(GetString(f, "A", "K", ""), "1");
  EXPECT_EQ(GetString(f, "A", "L", "none"), "none");
  Profile p(f);
  EXPECT_EQ(p.GetString("a", "k", ""), "1");
  EXPECT_EQ(p.GetString("A", "L", "none"), "none");
  EXPECT_EQ(SectionNames(f), (std::vector<std::string>{"A", "B"}));
}

// A value with trailing junk such as "12abc" gives its leading number, 12, while "abc" gives 0 and
// not the default. An empty value and a missing key both give the default 99. "0x1F" is read as
// hex, giving 31, and 4294967295 is expected as -1.
TEST(IniRead, IntegerConversion) {
  TempDir dir;
  std::string f = dir.Write("a.ini",
                            "[S]\nplain=42\nneg= -7\nhex=0x1F\nlead=12abc\nnone=abc\nempty=\n"
                            "big=4294967295\n");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"plain", 42}, {"neg", -7},   {"hex", 31},     {"lead", 12},
               {"none", 0},   {"empty", 99}, {"missing", 99}, {"big", -1}};
  Profile p(f);
  for (const Case& c : cases) {
    // The key is streamed into each check so a failure names its case, and the file-based and
    // Profile paths are compared key by key.
    EXPECT_EQ(GetInt(f, "S", c.key, 99), c.expected) << c.key;
    EXPECT_EQ(p.GetInt("S", c.key, 99), c.expected) << c.key;
  }
}

// The LF file also ends without a line end. "two" must come back without a trailing carriage
// return in both files.
TEST(IniRead, CrlfAndLfFilesReadAlike) {
  TempDir dir;
  std::string crlf = dir.Write("crlf.ini", "[S]\r\nA=1\r\nB=two\r\n");
  std::string lf = dir.Write("lf.ini", "[S]\nA=1\nB=two");
  for (const std::string& f : {crlf, lf}) {
    EXPECT_EQ(GetString(f, "S", "B", ""), "two") << f;
    EXPECT_EQ(GetInt(f, "S", "A", 0), 1) << f;
  }
}

// Only the value changes. The name keeps its spelling "STARTADDRESS" even though it was written as
// "startaddress", and the comment, the blank lines and the LF lines of [Other] stay byte for byte,
// mixed line ends included.
TEST(IniWrite, ReplacesInPlaceAndKeepsEveryOtherLine) {
  TempDir dir;
  const std::string before =
      "; comment\r\n[Chip]\r\nSTARTADDRESS=0\r\n\r\nROMSIZE=100\r\n\r\n[Other]\nX=1\n";
  std::string f = dir.Write("p.prm", before);
  ASSERT_TRUE(WriteString(f, "chip", "startaddress", "80000"));
  EXPECT_EQ(ReadFile(f),
            "; comment\r\n[Chip]\r\nSTARTADDRESS=80000\r\n\r\nROMSIZE=100\r\n\r\n[Other]\nX=1\n");
}

// Z=3 goes right after the last key of [A], before the blank line that separates it from [B]. The
// missing [C] is appended at the end of the file.
TEST(IniWrite, AppendsKeyAtSectionEndAndCreatesMissingSection) {
  TempDir dir;
  std::string f = dir.Write("p.ini", "[A]\nX=1\n\n[B]\nY=2");
  ASSERT_TRUE(WriteString(f, "A", "Z", "3"));
  ASSERT_TRUE(WriteString(f, "C", "W", "4"));
  // The file's own line end is used for the new lines; the unterminated last line gets one.
  EXPECT_EQ(ReadFile(f), "[A]\nX=1\nZ=3\n\n[B]\nY=2\n[C]\nW=4\n");
}

// A file that does not exist yet is created with CRLF lines. WriteStrings writes its pairs in the
// given order under one section header.
TEST(IniWrite, CreatedFilesUseCrlfAndLeaveNoTemporaryFile) {
  TempDir dir;
  std::string f = dir.File("Customize.ini");
  ASSERT_TRUE(WriteString(f, "Com", "Com", "2"));
  ASSERT_TRUE(WriteStrings(f, "Sound", {{"Sound", "1"}, {"ErrorPass", "<none>"}}));
  EXPECT_EQ(ReadFile(f), "[Com]\r\nCom=2\r\n[Sound]\r\nSound=1\r\nErrorPass=<none>\r\n");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  // A single entry in the folder shows that nothing but Customize.ini remains after the writes.
  EXPECT_EQ(entries, 1);
}

// The batch repeats SA000 as "sa000", and the last value wins, giving "0". SA000_STARTADDRESS
// shares a prefix with SA000 but is a key of its own. Both files must end up byte-identical.
TEST(IniWrite, BatchedWritesEqualSingleWrites) {
  TempDir dir;
  const std::string start = "[Chip]\nSA001=0\n";
  std::string one = dir.Write("one.ini", start), many = dir.Write("many.ini", start);
  std::vector<std::pair<std::string, std::string>> values = {
      {"SA000", "1"}, {"SA001", "1"}, {"SA000_STARTADDRESS", "0"}, {"sa000", "0"}};
  for (auto& [k, v] : values) WriteString(one, "Chip", k, v);
  WriteStrings(many, "Chip", values);
  EXPECT_EQ(ReadFile(one), ReadFile(many));
  EXPECT_EQ(GetString(many, "Chip", "SA000", ""), "0");
}

// An empty path is refused outright, and a file under folders that do not exist is not written;
// the missing folders are not created.
TEST(IniWrite, FailuresReportFalseAndNeverWriteANamelessFile) {
  TempDir dir;
  EXPECT_FALSE(WriteString("", "Chip", "CS", "0"));
  EXPECT_FALSE(WriteString(dir.File("missing/dir/x.ini"), "S", "K", "V"));
}

// The byte order mark does not become part of the first section name for either reader, and a
// rewrite keeps it at the front of the file.
TEST(IniRead, ByteOrderMarkIsSkippedAndKeptOnRewrite) {
  TempDir dir;
  // A file saved by a Windows editor: the mark stands before the first section.
  std::string f = dir.Write("CHIPDEF.INI", "\xEF\xBB\xBF[RZ62400]\r\nClock=12MHz\r\n[B]\r\nX=1\r\n");
  EXPECT_EQ(SectionNames(f), (std::vector<std::string>{"RZ62400", "B"}));
  EXPECT_EQ(GetString(f, "RZ62400", "Clock", ""), "12MHz");
  EXPECT_EQ(Profile(f).SectionNames(), (std::vector<std::string>{"RZ62400", "B"}));
  EXPECT_EQ(Profile(f).GetString("rz62400", "clock", ""), "12MHz");
  ASSERT_TRUE(WriteString(f, "RZ62400", "Clock", "16MHz"));
  EXPECT_EQ(ReadFile(f), "\xEF\xBB\xBF[RZ62400]\r\nClock=16MHz\r\n[B]\r\nX=1\r\n");
}

// Only a pair of matching quotes is stripped, so "10' is kept whole, "" gives an empty value and a
// lone quote stays. The quotes are gone before ParseHex or GetInt sees the value.
TEST(IniRead, ValuesInMatchingQuotesReadWithoutThem) {
  TempDir dir;
  std::string f = dir.Write("p.prm",
                            "[Chip]\nSTARTADDRESS=\"80000\"\nROMSIZE='1000'\nOFFSET=\"10'\n"
                            "SECTOR=\"1\"\nQ=\"\"\nONE=\"\n");
  Profile p(f);
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {{"STARTADDRESS", "80000"}, {"ROMSIZE", "1000"}, {"OFFSET", "\"10'"},
               {"SECTOR", "1"},           {"Q", ""},           {"ONE", "\""}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetString(f, "Chip", c.key, "x"), c.expected) << c.key;
    EXPECT_EQ(p.GetString("Chip", c.key, "x"), c.expected) << c.key;
  }
  EXPECT_EQ(ParseHex(p.GetString("Chip", "STARTADDRESS", "0")), 0x80000);
  EXPECT_EQ(GetInt(f, "Chip", "SECTOR", 0), 1);
}

// Symbolic links, owners and modes: POSIX files (Windows keeps its own settings, tested
// in windows_test.cpp).
#ifndef _WIN32
TEST(IniWrite, SymbolicLinkIsWrittenThrough) {
  // The link target is relative, so it is resolved from the link's own folder. After the write the
  // link must still be a link and the target must hold the new value.
  TempDir dir;
  std::string target = dir.Write("real/Customize.ini", "[Com]\nCom=0\n");
  std::string link = dir.File("Customize.ini");
  ASSERT_EQ(::symlink("real/Customize.ini", link.c_str()), 0);
  ASSERT_TRUE(WriteString(link, "Com", "Com", "3"));
  EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
  EXPECT_EQ(ReadFile(target), "[Com]\nCom=3\n");
  // A link whose file does not exist yet creates that file.
  std::string dangling = dir.File("DATAFILE.TXT");
  ASSERT_EQ(::symlink("real/data.txt", dangling.c_str()), 0);
  ASSERT_TRUE(WriteString(dangling, "Recent", "CPU", "1"));
  EXPECT_TRUE(S_ISLNK(StatOf(dangling).st_mode));
  EXPECT_EQ(dir.Read("real/data.txt"), "[Recent]\r\nCPU=1\r\n");
}

TEST(IniWrite, OwnerGroupAndModeStay) {
  TempDir dir;
  std::string f = dir.Write("p.prm", "[Chip]\nCS=0\n");
  // An unusual mode makes it visible if the writer creates the replacement with default
  // permissions.
  ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
  // Only root can give the file to someone else; the mode is kept for anybody.
  const bool root = ::geteuid() == 0;
  if (root) {
    // As root, the file is given to another user and group, so a kept owner cannot be confused
    // with the writer's own.
    ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
  }
  const struct stat before = StatOf(f);
  ASSERT_TRUE(WriteString(f, "Chip", "CS", "4"));
  const struct stat after = StatOf(f);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // A new inode proves the file was swapped in by rename, and the checks above show that this swap
  // carries over mode and owner.
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced in one rename, not rewritten
  EXPECT_EQ(ReadFile(f), "[Chip]\nCS=4\n");
}

// The folder must be world-writable so the unprivileged side can put its replacement beside the
// file. The file stays root's, with mode 0666.
TEST(IniWrite, AFileOfAnotherOwnerThatMayBeWrittenKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string f = dir.Write("Customize.ini", "[Com]\nCom=0\n");
  ASSERT_EQ(::chmod(f.c_str(), 0666), 0);
  // The checks inside the lambda report through the failure count of Checks, which the lambda
  // returns, instead of through gtest macros; why carries the writer's refusal text.
  VEXLOR_EXPECT_UNPRIVILEGED([f] {
    Checks c;
    std::string why;
    c.Expect(WriteString(f, "Com", "Com", "2", &why), "write refused: " + why);
    return c.failures();
  });
  EXPECT_EQ(StatOf(f).st_uid, 0u);
  EXPECT_EQ(StatOf(f).st_mode & 07777, 0666u);
  EXPECT_EQ(ReadFile(f), "[Com]\nCom=2\n");
}

// The settings a user really has: the writer must never lose what it cannot read or
// may not write.
TEST(IniWrite, NeverReplacesWhatTheUserMayNotReadOrWrite) {
  // Each case gets its own folder, so its mode can be changed without touching the other cases.
  VEXLOR_EXPECT_UNPRIVILEGED([] {
    Checks c;
    TempDir dir;
    const std::string kept = "[Sound]\r\nSound=1\r\n[Tool]\r\nToolTips=1\r\n"
                             "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n";
    struct Case {
      const char* name;
      mode_t fileMode;
      mode_t folderMode;
      const char* reason;
    } cases[] = {{"unreadable", 0000, 0755, "it cannot be read (Permission denied)"},
                 {"read-only", 0444, 0755, "it cannot be written (Permission denied)"},
                 {"in a read-only folder", 0644, 0555, "cannot be written (Permission denied)"}};
    for (const Case& k : cases) {
      const std::string folder = dir.File(k.name) + "/";
      const std::string f = dir.Write(std::string(k.name) + "/Customize.ini", kept);
      ::chmod(f.c_str(), k.fileMode);
      ::chmod(folder.c_str(), k.folderMode);
      std::string why;
      // Both the single and the batched write must fail, and the reason text must name the cause,
      // such as "cannot be read" for mode 0000.
      c.Expect(!WriteString(f, "Com", "Com", "2", &why), std::string(k.name) + ": write accepted");
      c.Expect(why.find(k.reason) != std::string::npos,
               std::string(k.name) + ": reason '" + why + "'");
      c.Expect(!WriteStrings(f, "Sound", {{"Sound", "0"}}), std::string(k.name) + ": batch accepted");
      // An unreadable file reads as missing: every key its default.
      c.Equal(GetInt(f, "Sound", "Sound", 7), k.fileMode == 0 ? 7 : 1, std::string(k.name) + " read");
      ::chmod(folder.c_str(), 0755);
      ::chmod(f.c_str(), 0600);
      // Permissions are restored first, so the content and the folder listing can be checked. The
      // original text must be intact and there must be no second entry.
      c.Equal(ReadFile(f), kept, std::string(k.name) + ": content");
      // No temporary file was left behind.
      int entries = 0;
      for (auto& e : std::filesystem::directory_iterator(folder)) entries += e.exists() ? 1 : 0;
      c.Equal(entries, 1, std::string(k.name) + ": files in the folder");
    }
    return c.failures();
  });
}

#endif  // _WIN32

// A trailing H is accepted and a leading one gives 0. A 0x prefix and leading blanks are allowed,
// and a minus sign negates. "FFFFFFFF" and the 9-digit "123456789", both above 0x7FFFFFFF, clamp
// to it. Empty or non-hex text gives 0.
TEST(IniParse, HexRuleOfTheParameterFiles) {
  struct Case {
    const char* text;
    long expected;
  } cases[] = {{"080000H", 0x80000},
               {"H80000", 0},
               {"0x80000", 0x80000},
               {"  1f", 0x1F},
               {"", 0},
               {"-10", -0x10},
               {"FFFFFFFF", 0x7FFFFFFF},
               {"123456789", 0x7FFFFFFF},
               {"zz", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseHex(c.text), c.expected) << c.text;
}

// Leading blanks are skipped and parsing stops at the first non-digit, so "-3x" gives -3. Text
// with no digits gives 0.
TEST(IniParse, DecimalRule) {
  EXPECT_EQ(ParseDecimal(" 38400"), 38400);
  EXPECT_EQ(ParseDecimal("-3x"), -3);
  EXPECT_EQ(ParseDecimal(" 8"), 8);
  EXPECT_EQ(ParseDecimal("x"), 0);
  EXPECT_EQ(ParseDecimal("99999999999"), 2147483647);  // clamped, never wrapped
}

#ifndef _WIN32  // Linux's own limit: PATH_MAX counts the terminating zero
// 4095 characters is the longest path accepted, and one more is refused with a message. Reading it
// back needs kMaxStoredPath as the limit, because the default of 255 would cut it short.
TEST(StoredPath, UpTo4095CharactersIsStoredAndComesBackWhole) {
  TempDir dir;
  const std::string ini = dir.File("DATAFILE.TXT");
  const std::string longest = "/" + std::string(4094, 'p');
  ASSERT_EQ(longest.size(), 4095u);
  EXPECT_EQ(vexlor::StoredPathProblem(longest), "");
  ASSERT_TRUE(WriteString(ini, "Recent", "Write File", longest));
  EXPECT_EQ(GetString(ini, "Recent", "Write File", "", vexlor::kMaxStoredPath), longest);
  EXPECT_EQ(vexlor::StoredPathProblem(longest + "q"), "the path is longer than 4095 characters");
  // A line break in a value would split it across two lines of the line-based file, so such a path
  // is refused.
  EXPECT_EQ(vexlor::StoredPathProblem("/a\nb.mhx"), "the path holds a line break");
}
#endif  // _WIN32

}  // namespace
}  // namespace vexlor::ini
