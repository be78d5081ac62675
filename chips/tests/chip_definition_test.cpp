/*
 * Checks how chip definitions are read from CHIPDEF.INI files written into a temporary directory:
 * which sections become chips, the failure texts, the values and chip-select mask one chip yields,
 * the list helpers, the crystal clamp and the rate choice, then the chip trait table and the
 * shipped data file. Most tests start from one complete section made by Section and change a
 * single key in it.
 */
#include "chips/chip_definition.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "chips/chip_traits.h"
#include "platform/testing/temp_dir.h"

namespace vexlor {
namespace {

using testing::TempDir;

// Builds one section holding all seven keys a chip needs, with CRLF line ends; extra follows Baud,
// so keys such as ChipSelect or Baud2 join the same section.
std::string Section(const std::string& name, const std::string& extra = "") {
  return "[" + name +
         "]\r\nDownloadFile=k.bin\r\nLoadAddress=0xFFFF8000\r\nStartAddress=0\r\n"
         "EndAddress=FFFFF\r\nFlashSize=100000\r\nClock=10MHz,16MHz,20MHz\r\n"
         "Baud=9600,19200,38400\r\n" +
         extra;
}

TEST(ChipList, MissingOrEmptyFileFailsNamingWhatWasLookedForWhere) {
  TempDir dir;
  std::string failure;
  EXPECT_TRUE(LoadChipList(dir.File("CHIPDEF.INI"), &failure).empty());
  EXPECT_EQ(failure, "REGIST FAILED!\nCHIPDEF.INI was not found in " + dir.path());
#ifndef _WIN32  // Windows file names ignore case
  // Copied from Windows in lower case: another name here, and the message says so.
  dir.Write("chipdef.ini", Section("A"));
  // Only a case-sensitive file system reaches this, and the failure text names the lower-case file
  // it found instead.
  EXPECT_TRUE(LoadChipList(dir.File("CHIPDEF.INI"), &failure).empty());
  EXPECT_EQ(failure, "REGIST FAILED!\nCHIPDEF.INI was not found in " + dir.path() +
                         " (there is chipdef.ini: file names are case-sensitive here; rename "
                         "it to CHIPDEF.INI)");
#endif
  // A file with no sections fails with the full list of required keys.
  std::string empty = dir.Write("CHIPDEF.INI", "");
  EXPECT_TRUE(LoadChipList(empty, &failure).empty());
  EXPECT_EQ(failure, "REGIST FAILED!\nno section of " + empty +
                         " has all of DownloadFile, LoadAddress, StartAddress, EndAddress, "
                         "FlashSize, Clock and Baud");
}

TEST(ChipList, KeepsCompleteSectionsInFileOrderUpperCased) {
  TempDir dir;
  std::string noFlashSize = Section("NOSIZE");
  // 16 is the length of "FlashSize=100000", so NOSIZE loses that key; EMPTYBAUD below keeps only
  // blanks after Baud=, and both sections are left out of the list.
  noFlashSize.replace(noFlashSize.find("FlashSize=100000"), 16, "Other=1");
  std::string emptyBaud = Section("EMPTYBAUD");
  emptyBaud.replace(emptyBaud.find("Baud=9600,19200,38400"), 21, "Baud=  ");
  std::string f = dir.Write("CHIPDEF.INI", Section("ZZ9") + noFlashSize + Section("rz4f0100") +
                                               emptyBaud + Section("AA1"));
  // Starts non-empty so the test shows that success clears it.
  std::string failure = "x";
  std::vector<std::string> chips = LoadChipList(f, &failure);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(chips, (std::vector<std::string>{"ZZ9", "RZ4F0100", "AA1"}));
  // The upper-case form gets the special handling of that chip.
  EXPECT_TRUE(TraitsOf(chips[1]).eraseWithoutKernel);
}

TEST(ChipList, AKeyThatDoesNotParseHidesTheChipAsAMissingOneWould) {
  struct Case {
    const char* key;
    const char* value;
    const char* problem;  // "" = the chip is listed
  };
  // An empty problem means the chip is listed. "12ab" is refused although it begins with digits;
  // "0xFFFFA000" and "-8192" are both accepted; "100000000" has nine digits, one more than 32 bits
  // hold.
  const Case cases[] = {
      {"LoadAddress", "zzz", "[A] LoadAddress=zzz is not a number"},
      {"LoadAddress", "0xFFFFA000", ""},
      {"LoadAddress", "-8192", ""},
      {"LoadAddress", "12ab", "[A] LoadAddress=12ab is not a number"},
      {"FlashSize", "0", "[A] FlashSize=0 is no flash at all"},
      {"FlashSize", "080000H", ""},
      {"FlashSize", "1M", "[A] FlashSize=1M is not a hexadecimal address"},
      {"FlashSize", "100000000", "[A] FlashSize=100000000 is not a hexadecimal address"},
      {"StartAddress", "start", "[A] StartAddress=start is not a hexadecimal address"},
      {"EndAddress", "0x0FFFFF", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    TempDir dir;
    std::string a = Section("A");
    const size_t at = a.find(std::string(c.key) + "=");
    // Replaces from the key to the end of its line, so only the value changes.
    a.replace(at, a.find("\r\n", at) - at, std::string(c.key) + "=" + c.value);
    const std::string f = dir.Write("CHIPDEF.INI", a);
    std::string failure;
    const std::vector<std::string> chips = LoadChipList(f, &failure);
    if (*c.problem == '\0') {
      EXPECT_EQ(chips, std::vector<std::string>{"A"});
      continue;
    }
    EXPECT_TRUE(chips.empty());
    EXPECT_NE(failure.find(c.problem), std::string::npos) << failure;
    // Beside a good chip the bad one is simply not offered.
    dir.Write("CHIPDEF.INI", a + Section("B"));
    // Rewrites the same path f, so this load reads section A followed by B.
    EXPECT_EQ(LoadChipList(f, &failure), std::vector<std::string>{"B"});
  }
}

TEST(ChipList, NoCompleteSectionFails) {
  TempDir dir;
  std::string s = Section("A");
  // 18 is the length of "DownloadFile=k.bin"; an empty value counts as a missing key.
  s.replace(s.find("DownloadFile=k.bin"), 18, "DownloadFile=");
  std::string failure;
  EXPECT_TRUE(LoadChipList(dir.Write("CHIPDEF.INI", s), &failure).empty());
  EXPECT_EQ(failure.substr(0, failure.find('\n')), "REGIST FAILED!");
}

TEST(ChipList, AByteOrderMarkDoesNotHideTheFirstChip) {
  TempDir dir;
  std::string failure;
  // A UTF-8 byte order mark comes before the first '['.
  const std::string f = dir.Write("CHIPDEF.INI", "\xEF\xBB\xBF" + Section("RZ62400"));
  EXPECT_EQ(LoadChipList(f, &failure), std::vector<std::string>{"RZ62400"});
  EXPECT_EQ(failure, "");
}

TEST(SelectChip, ReadsValuesAndChipSelectMask) {
  struct Case {
    const char* chipSelect;  // nullptr: key missing
    int mask;
  } cases[] = {{"1,3", 0x0A}, {"9", 0x01}, {"0,4", 0x11}, {"-2,x", 0x01}, {nullptr, 0}};
  for (const Case& c : cases) {
    TempDir dir;
    std::string extra = c.chipSelect ? std::string("ChipSelect=") + c.chipSelect + "\r\n" : "";
    // The section is named in lower case but looked up in upper case, and the chip comes back with
    // the upper-case name.
    std::string f = dir.Write("CHIPDEF.INI", Section("rz62400", extra));
    ChipDefinition chip = SelectChip(f, "RZ62400");
    EXPECT_EQ(chip.chipSelectMask, c.mask) << (c.chipSelect ? c.chipSelect : "missing");
    EXPECT_EQ(chip.name, "RZ62400");
    // Compared as unsigned 32 bits, so 0xFFFF8000 matches however loadAddress is stored.
    EXPECT_EQ(static_cast<uint32_t>(chip.loadAddress), 0xFFFF8000u);
    EXPECT_EQ(chip.clockLabels, (std::vector<std::string>{"10MHz", "16MHz", "20MHz"}));
    EXPECT_EQ(chip.chipSelectIndex, 0);
  }
}

TEST(SelectChip, ChipSelectIndexFourOnlyForRz60650) {
  TempDir dir;
  std::string f = dir.Write("CHIPDEF.INI", Section("RZ60650") + Section("RZ60650X"));
  // Index 4 needs the exact name; a longer name that begins the same gets 0.
  EXPECT_EQ(SelectChip(f, "RZ60650").chipSelectIndex, 4);
  EXPECT_EQ(SelectChip(f, "RZ60650X").chipSelectIndex, 0);
}

TEST(Lists, SplitDropsEmptyPiecesAndKeepsBlanks) {
  EXPECT_EQ(SplitList("10MHz,,16MHz,"), (std::vector<std::string>{"10MHz", "16MHz"}));
  // Empty pieces go but spaces stay: " 8" keeps its blank.
  EXPECT_EQ(SplitList(",4, 8"), (std::vector<std::string>{"4", " 8"}));
  EXPECT_TRUE(SplitList("").empty());
  EXPECT_TRUE(SplitList(",,").empty());
  // "x" reads as 0, and "19200baud" reads its leading digits as 19200.
  EXPECT_EQ(IntegerList(" 9600,x, -5,19200baud"), (std::vector<int>{9600, 0, -5, 19200}));
}

TEST(Crystal, IndexIsClampedToTheLastLabel) {
  ChipDefinition three;
  three.clockLabels = {"10MHz", "16MHz", "20MHz"};
  ChipDefinition none;
  struct Case {
    const ChipDefinition* chip;
    int in, out;
  } cases[] = {{&three, 5, 2}, {&three, 1, 1}, {&three, -1, 0}, {&none, 5, 5}};
  for (const Case& c : cases) EXPECT_EQ(ClampCrystalIndex(c.in, *c.chip), c.out) << c.in;
}

TEST(Rates, EntryAtCrystalIndexWithBaud2Fallback) {
  TempDir dir;
  std::string f = dir.Write("CHIPDEF.INI",
                            Section("WITH", "Baud2=115200,,57600\r\n") + Section("WITHOUT") +
                                Section("BAD", "Baud2=0,-1\r\n") + Section("EMPTY2", "Baud2=\r\n"));
  // Index 1 of Baud=9600,19200,38400 is 19200.
  EXPECT_EQ(BootLoaderRate(f, "WITH", 1).rate, 19200u);
  RateChoice k = KernelRate(f, "WITH", 1);
  EXPECT_TRUE(k.ok);
  // After the empty piece is dropped, Baud2 is {115200, 57600}, so index 1 gives 57600.
  EXPECT_EQ(k.rate, 57600u);                            // empty pieces do not count
  EXPECT_FALSE(KernelRate(f, "WITH", 2).ok);            // list too short: never read past it
  // Without Baud2 the rate is twice Baud[2]: 2 × 38400 = 76800.
  EXPECT_EQ(KernelRate(f, "WITHOUT", 2).rate, 76800u);  // twice the Baud entry
  // An empty Baud2 falls back as if it were missing: 2 × 9600 = 19200.
  EXPECT_EQ(KernelRate(f, "EMPTY2", 0).rate, 19200u);
  EXPECT_FALSE(KernelRate(f, "BAD", 0).ok);  // a zero or negative rate is refused
  EXPECT_FALSE(BootLoaderRate(f, "WITH", 3).ok);
  EXPECT_FALSE(BootLoaderRate(f, "MISSING", 0).ok);
}

TEST(Traits, SectorCountsAndSpecialChips) {
  struct Case {
    const char* name;
    int sectors, tableSectors;
  } cases[] = {{"RZ60320", 40, 40},          {"RZ60320_WR", 40, 40},        {"RZ60120", 40, 40},
               {"RZ4F0E20KA STEP2", 71, 71}, {"RZ4F0E20KA STEP1", 400, 40}, {"RZ62400", 400, 400},
               {"rz60320", 400, 400}};
  // A name must match exactly: "rz60320" gets the defaults of 400. STEP1 offers 400 sectors for
  // editing but sends 40 with erase and blank-check requests.
  for (const Case& c : cases) {
    EXPECT_EQ(TraitsOf(c.name).sectorCount, c.sectors) << c.name;
    EXPECT_EQ(TraitsOf(c.name).sectorTableCount, c.tableSectors) << c.name;
  }
  EXPECT_EQ(SheetChipName("RZ60350ABC"), "RZ60350");
  EXPECT_EQ(SheetChipName("RZ6035"), "RZ6035");
  // A row is allowed only below the chip's sector count: with 71 sectors, 0 to 70.
  EXPECT_TRUE(SectorRowAllowed("RZ4F0E20KA STEP2", 70));
  EXPECT_FALSE(SectorRowAllowed("RZ4F0E20KA STEP2", 71));
  EXPECT_TRUE(SectorRowAllowed("RZ4F0E20KA STEP1", 399));
  EXPECT_FALSE(SectorRowAllowed("RZ60120", 40));
}

TEST(SampleData, ShippedChipDefinitionsLoad) {
  // VEXLOR_SOURCE_DIR is given by the build, so the test reads the data file from the source tree.
  const std::string chipdef = std::string(VEXLOR_SOURCE_DIR) + "/data/CHIPDEF.INI";
  std::string failure;
  std::vector<std::string> chips = LoadChipList(chipdef, &failure);
  ASSERT_EQ(failure, "");
  ASSERT_FALSE(chips.empty());
  EXPECT_EQ(chips.front(), "RZ62400");
  for (const char* name :
       {"RZ4F0E20KA STEP1", "RZ4F0E20KA STEP2", "RZ60120", "RZ60320", "RZ60320_WR", "RZ60350",
        "RZ60650", "RZ4F0100", "RZ4F0110", "RZ4F0120", "RZ4F0200", "RZ4F0C1A", "RZ4F0C1B",
        "RZ4F0C1C", "RZ4F0C1D", "RZ4F0C1E", "RZ4F0C1F"})
    EXPECT_NE(std::find(chips.begin(), chips.end(), name), chips.end()) << name;
  // Every clock label index of every shipped chip must yield both a boot loader rate and a kernel
  // rate.
  for (const std::string& name : chips) {
    ChipDefinition chip = SelectChip(chipdef, name);
    for (int i = 0; i < static_cast<int>(chip.clockLabels.size()); ++i) {
      EXPECT_TRUE(BootLoaderRate(chipdef, name, i).ok) << name << " " << i;
      EXPECT_TRUE(KernelRate(chipdef, name, i).ok) << name << " " << i;
    }
  }
  // The shipped RZ60650 section sets bits 0 and 4.
  EXPECT_EQ(SelectChip(chipdef, "RZ60650").chipSelectMask, 0x11);
}

}  // namespace
}  // namespace vexlor
