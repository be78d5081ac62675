#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/temp_dir.h"

namespace vexlor::ini {
namespace {

using vexlor::testing::ReadFile;
using vexlor::testing::TempDir;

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

TEST(IniRead, ValuesAreCutToTheCallersLimit) {
  TempDir dir;
  std::string f = dir.Write("a.ini", "[S]\nK=" + std::string(300, 'x') + "\n");
  EXPECT_EQ(GetString(f, "S", "K", "").size(), 255u);
  EXPECT_EQ(GetString(f, "S", "K", "", 259).size(), 259u);
}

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
    EXPECT_EQ(GetInt(f, "S", c.key, 99), c.expected) << c.key;
    EXPECT_EQ(p.GetInt("S", c.key, 99), c.expected) << c.key;
  }
}

TEST(IniRead, CrlfAndLfFilesReadAlike) {
  TempDir dir;
  std::string crlf = dir.Write("crlf.ini", "[S]\r\nA=1\r\nB=two\r\n");
  std::string lf = dir.Write("lf.ini", "[S]\nA=1\nB=two");
  for (const std::string& f : {crlf, lf}) {
    EXPECT_EQ(GetString(f, "S", "B", ""), "two") << f;
    EXPECT_EQ(GetInt(f, "S", "A", 0), 1) << f;
  }
}

TEST(IniWrite, ReplacesInPlaceAndKeepsEveryOtherLine) {
  TempDir dir;
  const std::string before =
      "; comment\r\n[Chip]\r\nSTARTADDRESS=0\r\n\r\nROMSIZE=100\r\n\r\n[Other]\nX=1\n";
  std::string f = dir.Write("p.prm", before);
  ASSERT_TRUE(WriteString(f, "chip", "startaddress", "80000"));
  EXPECT_EQ(ReadFile(f),
            "; comment\r\n[Chip]\r\nSTARTADDRESS=80000\r\n\r\nROMSIZE=100\r\n\r\n[Other]\nX=1\n");
}

TEST(IniWrite, AppendsKeyAtSectionEndAndCreatesMissingSection) {
  TempDir dir;
  std::string f = dir.Write("p.ini", "[A]\nX=1\n\n[B]\nY=2");
  ASSERT_TRUE(WriteString(f, "A", "Z", "3"));
  ASSERT_TRUE(WriteString(f, "C", "W", "4"));
  // The file's own line end is used for the new lines; the unterminated last line gets one.
  EXPECT_EQ(ReadFile(f), "[A]\nX=1\nZ=3\n\n[B]\nY=2\n[C]\nW=4\n");
}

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
  EXPECT_EQ(entries, 1);
}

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

TEST(IniWrite, FailuresReportFalseAndNeverWriteANamelessFile) {
  TempDir dir;
  EXPECT_FALSE(WriteString("", "Chip", "CS", "0"));
  EXPECT_FALSE(WriteString(dir.File("missing/dir/x.ini"), "S", "K", "V"));
}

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

TEST(IniParse, DecimalRule) {
  EXPECT_EQ(ParseDecimal(" 38400"), 38400);
  EXPECT_EQ(ParseDecimal("-3x"), -3);
  EXPECT_EQ(ParseDecimal(" 8"), 8);
  EXPECT_EQ(ParseDecimal("x"), 0);
  EXPECT_EQ(ParseDecimal("99999999999"), 2147483647);  // clamped, never wrapped
}

}  // namespace
}  // namespace vexlor::ini
