// The reporter's window-free pieces: composed text, result file, sound choice, icons.
#include "feedback/report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::ReadFile;
using testing::ScriptedUi;
using testing::TempDir;

// One table row: inputs to ComposeReport and the exact text expected; name labels a failing row.
struct ComposeCase {
  const char* name;
  int id, severity;
  bool batch;
  DetailTexts in;
  const char* expected;
};

TEST(ComposeReport, TextsBySeverityModeAndDetails) {
  // Non-batch errors read "ERROR !!    " plus the detail, then "\r\n No.NNN" plus the message,
  // then any set verify lines. Batch errors put the detail first and end in "\n". Notices show
  // only the message.
  const ComposeCase cases[] = {
      {"error with MCU detail",
       201,
       1,
       false,
       {"MCU : 05H", "", "", ""},
       "ERROR !!    MCU : 05H\r\n No.001 Download error"},
      {"error without detail", 216, 3, false, {}, "ERROR !!    \r\n No.015 COM port write error"},
      {"notice ignores detail",
       303,
       0,
       false,
       {"MCU : 05H", "", "", ""},
       "The Programming ended normally"},
      {"batch error", 203, 2, true, {"MCU : 31H", "", "", ""}, "MCU : 31H No.003 timeout error\n"},
      {"batch notice", 306, 0, true, {}, "It ended normally completely"},
      {"verify lines in order",
       214,
       3,
       false,
       {"", "0x00000010", "FFFF", "1234"},
       "ERROR !!    \r\n No.013 Program error\r\n ErrorAddress : 0x00000010"
       "\r\n Flash      : FFFF\r\n HexFile   : 1234"},
      {"only the lines that are set",
       214,
       3,
       false,
       {"Timing Limit Over", "0x00000020", "", ""},
       "ERROR !!    Timing Limit Over\r\n No.013 Program error\r\n ErrorAddress : 0x00000020"},
  };
  for (const auto& c : cases) {
    // A copy per row, because ComposeReport empties the details it is handed and the table row is
    // const.
    DetailTexts details = c.in;
    EXPECT_EQ(ComposeReport(c.id, c.severity, c.batch, details), c.expected) << c.name;
    // Every detail is consumed, also by a notice that does not show it.
    EXPECT_TRUE(details.detailText.empty()) << c.name;
    EXPECT_TRUE(details.errorAddressText.empty()) << c.name;
    EXPECT_TRUE(details.flashText.empty()) << c.name;
    EXPECT_TRUE(details.hexFileText.empty()) << c.name;
  }
}

// Only id 306 writes "OK" alone, whatever its text. Any other id writes "NG\r\n" before the text,
// and each call replaces the previous content.
TEST(WriteResultFile, OkAloneAfterCompletionNgWithTextOtherwise) {
  TempDir dir;
  ASSERT_TRUE(WriteResultFile(dir.path(), 306, "It ended normally completely"));
  EXPECT_EQ(dir.Read("MESSFILE.TXT"), "OK");
  // Every other id, successful notices too, is NG; the whole file is replaced.
  ASSERT_TRUE(
      WriteResultFile(dir.path(), 307, "It transferred a control program to the microcomputer"));
  EXPECT_EQ(dir.Read("MESSFILE.TXT"),
            "NG\r\nIt transferred a control program to the microcomputer");
  ASSERT_TRUE(WriteResultFile(dir.path(), 306, "x"));
  EXPECT_EQ(dir.Read("MESSFILE.TXT"), "OK");
}

// Lone "\n" becomes "\r\n", while an existing "\r\n" is kept, not doubled: "a\r\nb\nc\n\n" gives
// "a\r\nb\r\nc\r\n\r\n".
TEST(WriteResultFile, LineEndsBecomeExactlyCrLf) {
  TempDir dir;
  ASSERT_TRUE(WriteResultFile(dir.path(), 203, "MCU : 31H No.003 timeout error\n"));
  EXPECT_EQ(dir.Read("MESSFILE.TXT"), "NG\r\nMCU : 31H No.003 timeout error\r\n");
  ASSERT_TRUE(WriteResultFile(dir.path(), 0, "a\r\nb\nc\n\n"));
  EXPECT_EQ(dir.Read("MESSFILE.TXT"), "NG\r\na\r\nb\r\nc\r\n\r\n");
}

// Covers two failures: the target directory is missing, or a directory already sits at the file's
// name.
TEST(WriteResultFile, UnwritableDirectoryFailsWithoutLeavingFiles) {
  TempDir dir;
  EXPECT_FALSE(WriteResultFile(dir.File("no-such-dir/"), 306, ""));
  // A directory where the file should be: the rename fails and the temporary goes.
  dir.Write("blocked/MESSFILE.TXT/keep", "x");
  EXPECT_FALSE(WriteResultFile(dir.File("blocked/"), 201, "text"));
  EXPECT_EQ(dir.Read("blocked/MESSFILE.TXT/keep"), "x");
  // Only the blocking directory may remain in blocked/. A second entry would be the leftover
  // temporary.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.File("blocked"))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// The progress window tells severity 1 (Exclamation) from 2 and 3 (Error). The message box shows
// Exclamation for every non-zero severity.
TEST(ReportIcons, BySeverity) {
  EXPECT_EQ(ProgressIconFor(0), Icon::Information);
  EXPECT_EQ(ProgressIconFor(1), Icon::Exclamation);
  EXPECT_EQ(ProgressIconFor(2), Icon::Error);
  EXPECT_EQ(ProgressIconFor(3), Icon::Error);
  EXPECT_EQ(MessageBoxIconFor(0), Icon::Information);
  for (int s : {1, 2, 3}) EXPECT_EQ(MessageBoxIconFor(s), Icon::Exclamation);
}

}  // namespace
}  // namespace vexlor
