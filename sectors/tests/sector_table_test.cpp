/*
 * Tests the parameter-file layer. ReadParameterFile turns a [Chip] section into ParameterValues:
 * the device window, display texts, switches and a SectorTable, plus a valueProblem for bad
 * numbers. FlashWindowProblem checks a window and its selected sectors against the 32-bit address
 * space. WriteParameterHeader and WriteSectorPage store texts exactly as given. The file also
 * covers SectorCount per chip and the recent-selection store in DATAFILE.TXT. Each case writes a
 * temporary .prm whose body Prm prefixes with the section header.
 */
#include "sectors/sector_table.h"

#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "platform/testing/temp_dir.h"
#include "sectors/recent_files.h"

namespace vexlor {
namespace {

using testing::ReadFile;
using testing::TempDir;

// CRLF line ends, matching the files the writers produce.
std::string Prm(const std::string& keys) { return "[Chip]\r\n" + keys; }

// deviceStart = STARTADDRESS + OFFSET and deviceEnd = deviceStart + ROMSIZE - 1, both in 32 bits.
// For example, 80000 + 100000 = 180000 and 180000 + 80000 - 1 = 1FFFFF; ROMSIZE=0 gives an end one
// below the start, and empty keys give 0 to FFFFFFFF. "080000H" and "0x80000" read as hex, while
// "H80000" reads as 0. Texts are upper-case hex padded to six digits with an H suffix.
TEST(ParameterFile, RegionOffsetAndDisplayTexts) {
  struct Case {
    const char* keys;
    uint32_t start, end, size;
    const char* startText;
    const char* sizeText;
  } cases[] = {
      {"STARTADDRESS=80000\r\nROMSIZE=80000\r\nOFFSET=0\r\n", 0x80000, 0xFFFFF, 0x80000, "080000H",
       "080000H"},
      {"STARTADDRESS=80000\r\nROMSIZE=80000\r\nOFFSET=100000\r\n", 0x180000, 0x1FFFFF, 0x80000,
       "180000H", "080000H"},
      {"STARTADDRESS=80000\r\nROMSIZE=0\r\n", 0x80000, 0x7FFFF, 0, "080000H", "000000H"},
      {"STARTADDRESS=080000H\r\nROMSIZE=0x80000\r\n", 0x80000, 0xFFFFF, 0x80000, "080000H",
       "080000H"},
      {"STARTADDRESS=H80000\r\nROMSIZE=100000\r\n", 0, 0xFFFFF, 0x100000, "000000H", "100000H"},
      {"STARTADDRESS=\r\nROMSIZE=\r\n", 0, 0xFFFFFFFF, 0, "000000H", "000000H"},
      // 32-bit wrap-around of the device addresses.
      {"STARTADDRESS=7FFFFFFF\r\nROMSIZE=10\r\nOFFSET=-7FFFFFF0\r\n", 0xF, 0x1E, 0x10, "00000FH",
       "000010H"},
      {"STARTADDRESS=FFFFFFFF\r\nROMSIZE=7FFFFFFF\r\nOFFSET=7FFFFFFF\r\n", 0xFFFFFFFE, 0x7FFFFFFC,
       0x7FFFFFFF, "FFFFFFFEH", "7FFFFFFFH"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ParameterValues v = ReadParameterFile(dir.Write("p.prm", Prm(c.keys)), "RZ62400", 0, 0);
    EXPECT_EQ(v.deviceStart, c.start) << c.keys;
    EXPECT_EQ(v.deviceEnd, c.end) << c.keys;
    EXPECT_EQ(v.flashSize, c.size) << c.keys;
    EXPECT_EQ(v.startAddressText, c.startText) << c.keys;
    EXPECT_EQ(v.flashSizeText, c.sizeText) << c.keys;
  }
}

// The first case names the offset in its unsigned form: -1000 becomes FFFFF000, and 0 + FFFFF000 +
// 100000 passes 2^32. A window ending exactly at FFFFFFFF (80000001 + 7FFFFFFF - 1) is accepted.
// Sectors are checked against STARTADDRESS to STARTADDRESS + ROMSIZE - 1, not against the offset
// window, so the OFFSET=1000000 case passes.
TEST(ParameterFile, WindowsAndSectorsThatLeaveTheAddressSpaceOrTheFlashAreRefusedByName) {
  struct Case {
    const char* keys;
    const char* problem;  // "" = usable
  };
  const Case cases[] = {
      {"STARTADDRESS=0\r\nROMSIZE=100000\r\nOFFSET=-1000\r\n",
       "STARTADDRESS=0 with ROMSIZE=100000 and OFFSET=FFFFF000 ends past the address space"},
      {"STARTADDRESS=-1\r\nROMSIZE=100\r\nOFFSET=1\r\n",
       "STARTADDRESS=FFFFFFFF with OFFSET=1 lies past the address space"},
      {"STARTADDRESS=0\r\nROMSIZE=100000\r\nOFFSET=-FFFFF\r\n",
       "ends past the address space"},
      // The top of the address space itself is fine, and so is an empty window.
      {"STARTADDRESS=7FFFFFFF\r\nROMSIZE=7FFFFFFF\r\nOFFSET=2\r\n", ""},
      {"STARTADDRESS=0\r\nROMSIZE=0\r\nOFFSET=-1000\r\n", ""},
      // Sectors count only when selected and in sector mode.
      {"ROMSIZE=100000\r\nSECTOR=1\r\nSA000=1\r\nSA000_STARTADDRESS=0\r\n"
       "SA000_ENDADDRESS=FFFFFFFF\r\n",
       "SA000_STARTADDRESS=0 to SA000_ENDADDRESS=7FFFFFFF leaves the flash window 0 to FFFFF "
       "(STARTADDRESS=0, ROMSIZE=100000)"},
      {"ROMSIZE=100000\r\nSECTOR=0\r\nSA000=1\r\nSA000_ENDADDRESS=FFFFFFFF\r\n", ""},
      {"ROMSIZE=100000\r\nSECTOR=1\r\nSA000=0\r\nSA000_ENDADDRESS=FFFFFFFF\r\n", ""},
      {"ROMSIZE=100000\r\nSECTOR=1\r\nSA039=1\r\nSA039_STARTADDRESS=F0000\r\n"
       "SA039_ENDADDRESS=EFFFF\r\n",
       "SA039_ENDADDRESS=EFFFF lies below SA039_STARTADDRESS=F0000"},
      {"STARTADDRESS=80000\r\nROMSIZE=80000\r\nSECTOR=1\r\nSA001=1\r\n"
       "SA001_STARTADDRESS=70000\r\nSA001_ENDADDRESS=7FFFF\r\n",
       "SA001_STARTADDRESS=70000 to SA001_ENDADDRESS=7FFFF leaves the flash window 80000 to FFFFF"},
      {"STARTADDRESS=80000\r\nROMSIZE=80000\r\nOFFSET=1000000\r\nSECTOR=1\r\nSA001=1\r\n"
       "SA001_STARTADDRESS=80000\r\nSA001_ENDADDRESS=FFFFF\r\n",
       ""},
      // Beyond the chip's sector count a sector takes no part.
      {"ROMSIZE=100000\r\nSECTOR=1\r\nSA040=1\r\nSA040_ENDADDRESS=FFFFFFFF\r\n", ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // RZ60320 has 40 sectors, so SA040 falls outside the check.
    const ParameterValues v = ReadParameterFile(dir.Write("p.prm", Prm(c.keys)), "RZ60320", 0, 0);
    const SectorTable& t = v.table;
    const std::string problem = FlashWindowProblem(t.startAddress, t.romSize, t.offset, t,
                                                   SectorCount("RZ60320"), t.sectorSelect != 0);
    // An empty problem text means the window and sectors are usable.
    if (*c.problem == '\0')
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
  // Text beyond the signed reading's range would be read as 7FFFFFFF: named as written.
  const ParameterValues cut = ReadParameterFile(
      dir.Write("p.prm", Prm("STARTADDRESS=0\r\nROMSIZE=1000\r\nOFFSET=FFFFF000\r\n")),
      "RZ62400", 0, 0);
  // The message quotes the key and its text as written, even though the value used is clamped to
  // 7FFFFFFF.
  EXPECT_EQ(cut.valueProblem, "OFFSET=FFFFF000 is beyond the largest value, 7FFFFFFF");
  EXPECT_EQ(ReadParameterFile(dir.Write("p.prm", Prm("OFFSET=7FFFFFFF\r\n")), "RZ62400", 0, 0)
                .valueProblem,
            "");
  // A negative start or size is refused by name; only OFFSET may move the window down.
  const struct {
    const char* keys;
    const char* problem;
  } negative[] = {
      {"STARTADDRESS=-100\r\nROMSIZE=100\r\n",
       "STARTADDRESS=-100 is negative: give a hex number from 0 to 7FFFFFFF"},
      {"ROMSIZE=-1\r\n", "ROMSIZE=-1 is negative: give a hex number from 0 to 7FFFFFFF"},
      {"STARTADDRESS=1000\r\nROMSIZE=100\r\nOFFSET=-1000\r\n", ""},
  };
  // A negative STARTADDRESS or ROMSIZE is a valueProblem; a negative OFFSET that keeps the window
  // at or above 0 is not.
  for (const auto& c : negative)
    EXPECT_EQ(ReadParameterFile(dir.Write("p.prm", Prm(c.keys)), "RZ62400", 0, 0).valueProblem,
              c.problem)
        << c.keys;
}

// Nonzero WRITE_ENABLE and CHIP_BTN_ENABLE turn their switches on. The chip-select index and mask
// come from the call arguments, not from CS=3. "0x" prefixes and "h" suffixes both read as hex,
// and a sector without keys reads as 0.
TEST(ParameterFile, SwitchesChipSelectAndSectors) {
  TempDir dir;
  std::string f = dir.Write(
      "p.prm", Prm("WRITE_ENABLE=1\r\nCHIP_BTN_ENABLE=2\r\nCS=3\r\nSECTOR=1\r\nSA000=1\r\n"
                   "SA000_STARTADDRESS=0\r\nSA000_ENDADDRESS=FFFF\r\nSA399=1\r\n"
                   "SA399_STARTADDRESS=0x3F0000\r\nSA399_ENDADDRESS=3FFFFFh\r\nSA001=0\r\n"));
  ParameterValues v = ReadParameterFile(f, "RZ60650", 4, 0x11);
  EXPECT_TRUE(v.writeEnable);
  EXPECT_TRUE(v.setValueEnable);
  // The CS key has no effect on loading: the chip decides.
  EXPECT_EQ(v.table.chipSelectIndex, 4);
  EXPECT_EQ(v.table.chipSelectMask, 0x11);
  EXPECT_EQ(v.chipSelectText, "CS4");
  EXPECT_EQ(v.table.sectorSelect, 1);
  EXPECT_EQ(v.sectorEraseText, "Enable");
  EXPECT_EQ(v.table.sectors[0].enabled, 1);
  EXPECT_EQ(v.table.sectors[0].endAddress, 0xFFFFu);
  EXPECT_EQ(v.table.sectors[1].enabled, 0);
  EXPECT_EQ(v.table.sectors[399].enabled, 1);
  EXPECT_EQ(v.table.sectors[399].startAddress, 0x3F0000u);
  EXPECT_EQ(v.table.sectors[399].endAddress, 0x3FFFFFu);
  EXPECT_EQ(v.table.sectors[200].startAddress, 0u);
  EXPECT_EQ(ReadParameterFile(f, "RZ62400", 0, 0).chipSelectText, "CS0");
}

// A missing file and an empty path both give the defaults: switches off, a 0 to FFFFFFFF window
// and "Disable".
TEST(ParameterFile, MissingFileGivesDefaults) {
  TempDir dir;
  ParameterValues v = ReadParameterFile(dir.File("none.prm"), "RZ62400", 0, 0);
  EXPECT_FALSE(v.writeEnable);
  EXPECT_FALSE(v.setValueEnable);
  EXPECT_EQ(v.deviceStart, 0u);
  EXPECT_EQ(v.deviceEnd, 0xFFFFFFFFu);
  EXPECT_EQ(v.sectorEraseText, "Disable");
  EXPECT_EQ(ReadParameterFile("", "RZ62400", 0, 0).deviceStart, 0u);
}

// Only the RZ60350 variant loses its trailing letter; RZ60320_WR keeps its full name.
TEST(ParameterFile, ChipNameOfTheTableIsCutForRz60350Variants) {
  TempDir dir;
  EXPECT_EQ(ReadParameterFile(dir.File("x"), "RZ60350B", 0, 0).table.chipName, "RZ60350");
  EXPECT_EQ(ReadParameterFile(dir.File("x"), "RZ60320_WR", 0, 0).table.chipName, "RZ60320_WR");
}

// The header is written in a fixed key order. A chip-select index of 9 is written as an empty CS,
// while 4 is written as "4".
TEST(ParameterFile, WritersStoreTextsAsTypedInTheirOrder) {
  TempDir dir;
  std::string f = dir.File("new.prm");
  WriteParameterHeader(f, 9, "80000", "", "0x10", 1);
  EXPECT_EQ(ReadFile(f),
            "[Chip]\r\nCS=\r\nSTARTADDRESS=80000\r\nROMSIZE=\r\nOFFSET=0x10\r\nSECTOR=1\r\n");
  WriteParameterHeader(f, 4, "1", "2", "3", 0);
  EXPECT_EQ(ini::GetString(f, "Chip", "CS", ""), "4");

  std::array<int, kSectorsPerPage> checks{};
  std::array<std::string, kSectorsPerPage> starts, ends;
  checks[0] = 1;
  starts[0] = "50000";
  ends[0] = "zz";
  starts[49] = "63FFF";
  // Page 1 covers sectors 50 - 99. All 50 flags come first, then the start/end pairs, and empty
  // texts are still written as keys. Nothing outside 50 - 99 is written.
  WriteSectorPage(f, 1, checks, starts, ends);
  std::string text = ReadFile(f);
  EXPECT_NE(text.find("SA050=1\r\nSA051=0\r\n"), std::string::npos);
  EXPECT_NE(text.find("SA099=0\r\nSA050_STARTADDRESS=50000\r\nSA050_ENDADDRESS=zz\r\n"
                      "SA051_STARTADDRESS=\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("SA049"), std::string::npos);
  EXPECT_EQ(text.find("SA100"), std::string::npos);
  // Read back: the hex rule applies on loading.
  ParameterValues v = ReadParameterFile(f, "RZ62400", 0, 0);
  EXPECT_EQ(v.table.sectors[50].enabled, 1);
  EXPECT_EQ(v.table.sectors[50].startAddress, 0x50000u);
  // "zz" is not hex, so it reads back as 0.
  EXPECT_EQ(v.table.sectors[50].endAddress, 0u);
  EXPECT_EQ(v.table.sectors[99].startAddress, 0x63FFFu);

  // Out-of-range pages and a nameless file write nothing.
  WriteSectorPage(f, 8, checks, starts, ends);
  EXPECT_EQ(ReadFile(f), text);
  WriteParameterHeader("", 0, "1", "2", "3", 0);
  WriteSectorPage("", 0, checks, starts, ends);
}

// Every RZ603x0 variant shown, including the _WR form, has 40 sectors. The STEP2 part has 71, and
// the others have 400.
TEST(ParameterFile, SectorCountRule) {
  struct Case {
    const char* chip;
    int count;
  } cases[] = {{"RZ60320", 40},          {"RZ60320_WR", 40},        {"RZ60120", 40},
               {"RZ4F0E20KA STEP2", 71}, {"RZ4F0E20KA STEP1", 400}, {"RZ62400", 400}};
  for (const Case& c : cases) EXPECT_EQ(SectorCount(c.chip), c.count) << c.chip;
}

// Reads the sample files kept under the source tree's data folder, so they stay loadable with the
// current reader.
TEST(ParameterFile, ShippedSamplesLoad) {
  const std::string data = std::string(VEXLOR_SOURCE_DIR) + "/data/";
  ParameterValues s = ReadParameterFile(data + "sample.prm", "RZ62400", 0, 0);
  EXPECT_EQ(s.deviceStart, 0u);
  EXPECT_EQ(s.deviceEnd, 0xFFFFFu);
  EXPECT_TRUE(s.writeEnable);
  EXPECT_TRUE(s.setValueEnable);
  ParameterValues o = ReadParameterFile(data + "offset.prm", "RZ62400", 0, 0);
  EXPECT_EQ(o.deviceStart, 0x100000u);
  EXPECT_EQ(o.deviceEnd, 0x1FFFFFu);
  ParameterValues x = ReadParameterFile(data + "sectors.prm", "RZ62400", 0, 0);
  EXPECT_EQ(x.table.sectorSelect, 1);
  EXPECT_EQ(x.table.sectors[15].enabled, 1);
  EXPECT_EQ(x.table.sectors[15].endAddress, 0xFFFFFu);
  EXPECT_EQ(x.table.sectors[2].enabled, 0);
}

// Without a file, CPU and RATE default to 0 and the paths to empty. A path with a space is stored
// and read back as written, under the [Recent] section.
TEST(RecentFiles, RoundTripAndDefaults) {
  TempDir dir;
  RecentSelection none = ReadRecentSelection(dir.path());
  EXPECT_EQ(none.cpu, 0);
  EXPECT_EQ(none.rate, 0);
  EXPECT_EQ(none.writeFile, "");
  EXPECT_EQ(ReadRecentParameterFile(dir.path()), "");

  WriteRecentSelection(dir.path(), 3, 1, "/hex/a b.mhx");
  WriteRecentParameterFile(dir.path(), "/prm/x.prm");
  EXPECT_EQ(dir.Read("DATAFILE.TXT"),
            "[Recent]\r\nCPU=3\r\nRATE=1\r\nWrite File=/hex/a b.mhx\r\n"
            "Parameter File=/prm/x.prm\r\n");
  RecentSelection r = ReadRecentSelection(dir.path());
  EXPECT_EQ(r.cpu, 3);
  EXPECT_EQ(r.rate, 1);
  EXPECT_EQ(r.writeFile, "/hex/a b.mhx");
  EXPECT_EQ(ReadRecentParameterFile(dir.path()), "/prm/x.prm");
}

}  // namespace
}  // namespace vexlor
