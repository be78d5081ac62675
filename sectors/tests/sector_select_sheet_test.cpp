/*
 * Tests SectorSelectSheet, a model of a tabbed sheet over a SectorTable with one flash-setting
 * page and eight 50-row sector pages, whose Apply asks Save or Save As and then writes a parameter
 * file. Each test builds the sheet with a scripted UI whose save answers and file-dialog results
 * are queued in advance. It also passes a Host whose callbacks read, copy and replace the
 * fixture's `current` path, so a test can see which file became current. Row enabling is read only
 * when a page is activated, and Apply writes only pages that were activated. The seeded old.prm
 * holds keys the sheet must leave alone, which makes both rules visible.
 */
#include "sectors/sector_select_sheet.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <functional>

#include "platform/ini_file.h"
#include "platform/testing/scripted_ui.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/unprivileged.h"

namespace vexlor {
namespace {

using testing::Checks;
using testing::ReadFile;
using testing::ScriptedUi;
using testing::TempDir;

// The scripted port with the "Save Selct" answers scripted as well.
class SheetUi : public ScriptedUi {
 public:
  // Counts every call so tests can assert how often the save question was asked. When the queue is
  // empty it answers kSaveChoiceNeither, so an Apply with no scripted answer takes the
  // closed-without-a-choice path.
  int ChooseSave() override {
    ++saveChoices;
    if (saveAnswers.empty()) return kSaveChoiceNeither;
    int a = saveAnswers.front();
    saveAnswers.pop_front();
    return a;
  }
  std::deque<int> saveAnswers;
  int saveChoices = 0;
};

// The "<missing>" default tells an absent key apart from a key written with an empty value, as in
// the CS="" and SA050 checks below.
std::string Get(const std::string& path, const std::string& key) {
  return ini::GetString(path, "Chip", key, "<missing>");
}

// Every third sector is enabled, and sector i spans 0x80000 + i*0x1000 to that plus 0xFFF. For
// example, sector 123 gives 0x80000 + 0x7B000 = FB000 to FBFFF, and sector 49 ends at B1FFF; the
// tests below expect both.
SectorTable MakeTable(const std::string& chip, int sectorSelect) {
  SectorTable t;
  t.chipName = chip;
  t.startAddress = 0x80000;
  t.romSize = 0x80000;
  t.offset = 0x100000;
  t.sectorSelect = sectorSelect;
  for (int i = 0; i < kSectors; ++i) {
    t.sectors[i].enabled = i % 3 == 0;
    t.sectors[i].startAddress = 0x80000 + i * 0x1000;
    t.sectors[i].endAddress = 0x80FFF + i * 0x1000;
  }
  return t;
}

class SectorSheetTest : public ::testing::Test {
 protected:
  SectorSheetTest() {
    // Seeds keys the sheet never writes: WRITE_ENABLE, and a sector 120 entry whose start "ABC"
    // differs from MakeTable's. A later read can therefore tell a kept key from a rewritten one.
    // Sector 120 lies on the 100 - 149 page, which these tests never activate.
    current = dir.Write("old.prm",
                        "[Chip]\r\nWRITE_ENABLE=1\r\nSTARTADDRESS=80000\r\nSA120=1\r\n"
                        "SA120_STARTADDRESS=ABC\r\n");
  }
  // Each callback reads or changes `current` when it is called, so a copy after an earlier adopt
  // starts from the adopted file.
  SectorSelectSheet::Host Host() {
    SectorSelectSheet::Host h;
    h.parameterFilePath = [this] { return current; };
    // What the main window does: the old file is carried over, and the new one
    // becomes current once the header is in it.
    h.copyParameterFile = [this](const std::string& p, std::string* reason) {
      return CopyParameterFile(current, p, reason);
    };
    h.adoptParameterFile = [this](const std::string& p) {
      // Adopted paths are recorded so tests can assert that no new file became current after a
      // refusal.
      savedAs.push_back(p);
      current = p;
    };
    return h;
  }

  TempDir dir;
  SheetUi ui;
  std::string current;
  std::vector<std::string> savedAs;
};

// These checks run without any Activate, so the page fields hold the table's values from
// construction on. Addresses show as bare upper-case hex with no padding or suffix, and
// sectorPages[k] is the tab titled by PageTitle(k + 1).
TEST_F(SectorSheetTest, FillsPagesFromTheTableAsUpperCaseHex) {
  SectorTable t = MakeTable("RZ4F0200", 1);
  t.startAddress = 0xabcdef;
  t.chipSelectIndex = 0;
  SectorSelectSheet sheet(ui, Host(), t);
  EXPECT_EQ(sheet.flash.startText, "ABCDEF");
  EXPECT_EQ(sheet.flash.sizeText, "80000");
  EXPECT_EQ(sheet.flash.offsetText, "100000");
  EXPECT_EQ(sheet.flash.enableSector, 1);
  EXPECT_EQ(sheet.flash.chipSelectRadio, 0);
  EXPECT_EQ(sheet.sheetSectorSelect, 1);
  // Sector 123 sits on page 2 (100 - 149), row 23.
  EXPECT_EQ(sheet.sectorPages[2].checks[23], 1);
  EXPECT_EQ(sheet.sectorPages[2].starts[23], "FB000");
  EXPECT_EQ(sheet.sectorPages[2].ends[23], "FBFFF");
  EXPECT_EQ(sheet.sectorPages[2].checks[24], 0);
  EXPECT_EQ(SectorSelectSheet::PageTitle(0), "Flash Setting");
  EXPECT_EQ(SectorSelectSheet::PageTitle(1), "Sector Select 0 - 49");
  EXPECT_EQ(SectorSelectSheet::PageTitle(8), "Sector Select 350 - 399");
}

// Only one chip-select radio is enabled per chip: CS4 for RZ60650 and CS0 for the other two chips.
TEST_F(SectorSheetTest, OnlyTheChipsOwnChipSelectCanBeChosen) {
  for (auto [chip, allowed] :
       {std::pair<const char*, int>{"RZ60650", 4}, {"RZ60320", 0}, {"RZ4F0C1A", 0}}) {
    SectorSelectSheet sheet(ui, Host(), MakeTable(chip, 0));
    sheet.Activate(0);
    for (int i = 0; i < kChipSelectRadios; ++i)
      EXPECT_EQ(sheet.flash.radioEnabled[i], i == allowed) << chip << " CS" << i;
  }
}

// Number of enabled rows over all sector pages, and the last enabled sector.
std::pair<int, int> EnabledRows(SectorSelectSheet& sheet) {
  // Activates every sector page because rowEnabled is only computed on activation. `last` is the
  // global sector index; page 2, row 10 gives 1*50 + 10 = 60.
  int count = 0, last = -1;
  for (int p = 1; p <= kSectorPages; ++p) {
    sheet.Activate(p);
    for (int r = 0; r < kSectorsPerPage; ++r) {
      if (sheet.sectorPages[p - 1].rowEnabled[r]) {
        ++count;
        last = (p - 1) * kSectorsPerPage + r;
      }
    }
  }
  return {count, last};
}

// With the switch off, no row is enabled. With it on, count == rows and last == rows - 1 together
// prove that exactly rows 0 to rows-1 are enabled, with no gaps.
TEST_F(SectorSheetTest, RowsFollowTheSwitchAndTheChip) {
  struct Case {
    const char* chip;
    int rows;
  };
  for (Case c :
       {Case{"RZ60320", 40}, Case{"RZ60320_WR", 40}, Case{"RZ60120", 40},
        Case{"RZ4F0E20KA STEP2", 71}, Case{"RZ4F0E20KA STEP1", 400}, Case{"RZ60650", 400}}) {
    SectorSelectSheet off(ui, Host(), MakeTable(c.chip, 0));
    EXPECT_EQ(EnabledRows(off).first, 0) << c.chip;
    SectorSelectSheet on(ui, Host(), MakeTable(c.chip, 1));
    auto [count, last] = EnabledRows(on);
    EXPECT_EQ(count, c.rows) << c.chip;
    EXPECT_EQ(last, c.rows - 1) << c.chip;
  }
}

// SetEnableSector marks the sheet modified, but the rows change only at the next activation of the
// tab. For RZ60320, rows 0 to 39 are enabled and row 40 is not.
TEST_F(SectorSheetTest, TickingEnableSectorEnablesRowsWhenTheTabIsShownAgain) {
  SectorSelectSheet sheet(ui, Host(), MakeTable("RZ60320", 0));
  sheet.Activate(1);
  EXPECT_FALSE(sheet.sectorPages[0].rowEnabled[0]);
  sheet.Activate(0);
  sheet.SetEnableSector(true);
  EXPECT_TRUE(sheet.modified());
  EXPECT_FALSE(sheet.sectorPages[0].rowEnabled[0]);  // read at activation only
  sheet.Activate(1);
  EXPECT_TRUE(sheet.sectorPages[0].rowEnabled[39]);
  EXPECT_FALSE(sheet.sectorPages[0].rowEnabled[40]);
  sheet.Activate(0);
  sheet.SetEnableSector(false);
  sheet.Activate(1);
  EXPECT_FALSE(sheet.sectorPages[0].rowEnabled[0]);
}

// Two refusals: the save question closed without an answer, and Save As with its file dialog
// cancelled. Both must leave the sheet modified, the file unchanged and nothing adopted.
TEST_F(SectorSheetTest, RefusedApplyWritesNothing) {
  const std::string before = ReadFile(current);
  struct Case {
    int choice;
    bool dialogShown;
  };
  // Closed without a choice; Save As with the file dialog cancelled.
  for (Case c : {Case{kSaveChoiceNeither, false}, Case{kSaveChoiceSaveAsResult, true}}) {
    SectorSelectSheet sheet(ui, Host(), MakeTable("RZ4F0200", 1));
    sheet.Activate(0);
    sheet.Activate(3);
    sheet.flash.startText = "12345";
    sheet.MarkModified();
    ui.saveAnswers = {c.choice};
    // A nullopt in the file queue stands for a cancelled dialog. Only the Save As case reaches the
    // dialog, which the request count checks.
    ui.files = {std::nullopt};
    size_t requests = ui.fileRequests.size();
    EXPECT_FALSE(sheet.Apply());
    EXPECT_TRUE(sheet.modified());
    EXPECT_EQ(ui.fileRequests.size() - requests, c.dialogShown ? 1u : 0u);
    EXPECT_EQ(ReadFile(current), before);
    EXPECT_TRUE(savedAs.empty());
  }
}

// Save writes into the current file with no dialog and keeps the typed texts as they are
// ("0x80000", an empty size). With no radio chosen, CS is empty. Only the 0 - 49 page is written,
// in full, so SA049 carries the table's B1FFF, SA050 stays absent, and SA120 and WRITE_ENABLE are
// kept.
TEST_F(SectorSheetTest, SaveWritesHeaderAsTypedAndOnlyShownPages) {
  SectorSelectSheet sheet(ui, Host(), MakeTable("RZ4F0200", 0));
  sheet.Activate(0);
  sheet.Activate(1);  // page 0 - 49 shown; page 100 - 149 never
  sheet.flash.startText = "0x80000";
  sheet.flash.sizeText = "";
  sheet.flash.chipSelectRadio = -1;
  sheet.SetEnableSector(true);
  sheet.sectorPages[0].checks[7] = 1;
  sheet.sectorPages[0].starts[7] = "zz";
  ui.saveAnswers = {kSaveChoiceSaveResult};
  ASSERT_TRUE(sheet.Apply());
  EXPECT_FALSE(sheet.modified());
  EXPECT_EQ(ui.saveChoices, 1);
  EXPECT_TRUE(ui.fileRequests.empty());
  EXPECT_EQ(Get(current, "CS"), "");
  EXPECT_EQ(Get(current, "STARTADDRESS"), "0x80000");
  EXPECT_EQ(Get(current, "ROMSIZE"), "");
  EXPECT_EQ(Get(current, "OFFSET"), "100000");
  EXPECT_EQ(Get(current, "SECTOR"), "1");
  EXPECT_EQ(Get(current, "SA007"), "1");
  EXPECT_EQ(Get(current, "SA007_STARTADDRESS"), "zz");
  EXPECT_EQ(Get(current, "SA049_ENDADDRESS"), "B1FFF");
  EXPECT_EQ(Get(current, "SA050"), "<missing>");
  EXPECT_EQ(Get(current, "SA120_STARTADDRESS"), "ABC");  // untouched page
  EXPECT_EQ(Get(current, "WRITE_ENABLE"), "1");          // hand-edited switch kept

  // A second OK asks again, even with nothing changed.
  ui.saveAnswers = {kSaveChoiceSaveResult};
  // Apply asks the save question on every call, not only when the sheet is modified.
  ASSERT_TRUE(sheet.Apply());
  EXPECT_EQ(ui.saveChoices, 2);
}

// Save As copies the old file to the chosen path first, so keys the sheet never writes (SA120,
// WRITE_ENABLE) carry over. It then writes the header and every shown page into the new file and
// adopts it, and the old file stays byte for byte the same. SA399 is sectorPages[7], row 49.
TEST_F(SectorSheetTest, SaveAsCopiesThenWritesEveryShownPageIntoTheNewFile) {
  const std::string oldPath = current;
  const std::string before = ReadFile(oldPath);
  SectorSelectSheet sheet(ui, Host(), MakeTable("RZ4F0200", 1));
  sheet.Activate(0);
  sheet.Activate(8);  // 350 - 399
  sheet.sectorPages[7].ends[49] = "FFFFFF";
  const std::string newPath = dir.File("new.prm");
  ui.saveAnswers = {kSaveChoiceSaveAsResult};
  ui.files = {newPath};
  ASSERT_TRUE(sheet.Apply());
  ASSERT_EQ(ui.fileRequests.size(), 1u);
  const FileRequest& req = ui.fileRequests[0];
  EXPECT_TRUE(req.save);
  EXPECT_TRUE(req.promptOverwrite);
  EXPECT_EQ(req.defaultExtension, "prm");
  EXPECT_EQ(req.filter, "Parameter files (*.prm)|*.prm|all files (*.*)|*.*||");
  EXPECT_EQ(savedAs, std::vector<std::string>{newPath});
  EXPECT_EQ(ReadFile(oldPath), before);
  EXPECT_EQ(Get(newPath, "STARTADDRESS"), "80000");
  EXPECT_EQ(Get(newPath, "CS"), "0");
  EXPECT_EQ(Get(newPath, "SA399_ENDADDRESS"), "FFFFFF");
  EXPECT_EQ(Get(newPath, "SA120_STARTADDRESS"), "ABC");  // carried over by the copy
  EXPECT_EQ(Get(newPath, "WRITE_ENABLE"), "1");
}

// With no current file, Save needs a file name. The first Apply has its dialog cancelled and
// fails; the second names first.prm, which is adopted and receives the header.
TEST_F(SectorSheetTest, SaveWithoutACurrentFileAsksForAName) {
  current.clear();
  SectorSelectSheet sheet(ui, Host(), MakeTable("RZ4F0200", 0));
  sheet.Activate(0);
  ui.saveAnswers = {kSaveChoiceSaveResult, kSaveChoiceSaveResult};
  ui.files = {std::nullopt, dir.File("first.prm")};
  EXPECT_FALSE(sheet.Apply());
  EXPECT_TRUE(sheet.Apply());
  EXPECT_EQ(ui.fileRequests.size(), 2u);
  EXPECT_EQ(current, dir.File("first.prm"));
  EXPECT_EQ(Get(current, "ROMSIZE"), "80000");
}

#ifndef _WIN32  // folder and file modes
// Saves the user asked for that cannot happen: told once with the file and the reason;
// the sheet stays open, the old file stays current and as it was, no new file is left.
TEST(SectorSheetSaveFailure, IsToldAndLeavesTheOldFileCurrent) {
  // Checks gathers failures across all cases instead of stopping at the first, and the lambda
  // returns their count.
  VEXLOR_EXPECT_UNPRIVILEGED([] {
    Checks c;
    TempDir dir;
    const std::string old = dir.Write("old.prm", "[Chip]\r\nSTARTADDRESS=80000\r\nSA120=1\r\n");
    const std::string before = ReadFile(old);
    // The trailing slash lets readOnly + "new.prm" name a file inside the folder, which is created
    // with mode 0555.
    const std::string readOnly = dir.File("ro/");
    ::mkdir(readOnly.c_str(), 0555);
    struct Case {
      const char* name;
      int choice;
      std::string file;  // chosen in the Save As dialog
      mode_t oldMode;
      std::string says;
    } cases[] = {
        {"Save As into a read-only folder", kSaveChoiceSaveAsResult, readOnly + "new.prm", 0644,
         "Cannot save " + readOnly + "new.prm:\nits folder " + readOnly +
             " cannot be written (Permission denied)"},
        {"Save As when the old file cannot be read", kSaveChoiceSaveAsResult, dir.File("n.prm"),
         0000, "cannot be copied: it cannot be read (Permission denied)"},
        {"Save As a name with a line break", kSaveChoiceSaveAsResult, dir.File("a\nb.prm"), 0644,
         "This path cannot be kept: the path holds a line break."},
        {"Save onto a read-only file", kSaveChoiceSaveResult, "", 0444,
         "Cannot save " + old + ":\nit cannot be written (Permission denied)"},
    };
    // Each case sets the old file's mode before Apply and restores 0644 before the old file is
    // read back. In the 0000 case, the copy for Save As cannot read its source.
    for (const Case& k : cases) {
      ::chmod(old.c_str(), k.oldMode);
      SheetUi ui;
      std::string current = old;
      std::vector<std::string> adopted;
      SectorSelectSheet::Host h;
      h.parameterFilePath = [&] { return current; };
      h.copyParameterFile = [&](const std::string& p, std::string* reason) {
        return CopyParameterFile(current, p, reason);
      };
      h.adoptParameterFile = [&](const std::string& p) {
        adopted.push_back(p);
        current = p;
      };
      SectorSelectSheet sheet(ui, h, MakeTable("RZ4F0200", 1));
      sheet.Activate(0);
      sheet.Activate(1);
      sheet.flash.startText = "12345";
      ui.saveAnswers = {k.choice};
      ui.files = {k.file};
      // Every case must be refused and produce exactly one message that contains the expected file
      // and reason text.
      c.Expect(!sheet.Apply(), std::string(k.name) + ": accepted");
      c.Equal(ui.messages.size(), 1u, std::string(k.name) + ": messages");
      if (!ui.messages.empty())
        c.Expect(ui.messages[0].text.find(k.says) != std::string::npos,
                 std::string(k.name) + ": says " + ui.messages[0].text);
      c.Equal(current, old, std::string(k.name) + ": current file");
      c.Expect(adopted.empty(), std::string(k.name) + ": a new file became current");
      ::chmod(old.c_str(), 0644);
      c.Equal(ReadFile(old), before, std::string(k.name) + ": old file");
      // For Save As cases whose old file was readable, no partly written file may remain at the
      // chosen path.
      if (!k.file.empty() && k.choice == kSaveChoiceSaveAsResult && k.oldMode != 0)
        c.Expect(!std::filesystem::exists(k.file), std::string(k.name) + ": new file left");
    }
    return c.failures();
  });
}
#endif  // _WIN32

}  // namespace
}  // namespace vexlor
