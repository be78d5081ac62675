// The "FLASH SECTOR SELECT" sheet as a model: the Flash Setting page (CSelect1), the
// eight Sector Select pages (CSelect2..CSelect9) and the sheet's own copy of the sector
// table. A toolkit shows the pages, copies what the user types into them, calls
// Activate when a tab is shown and Apply on OK or Apply. Everything the sheet saves goes
// through the parameter file; nothing is written back into WriterDialog directly.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "platform/ui_port.h"
#include "sectors/sector_table.h"

namespace vexlor {

constexpr const char* kSectorSheetCaption = "FLASH SECTOR SELECT";
constexpr int kSectorSheetPageCount = 1 + kSectorPages;  // Flash Setting + 8 sector pages
constexpr int kChipSelectRadios = 8;

// "Save Selct" dialog texts and results.
constexpr const char* kSaveChoiceTitle = "Save Selct";
constexpr const char* kSaveChoiceLabel = "Save Parameter File";
constexpr const char* kSaveChoiceSave = "Save";
constexpr const char* kSaveChoiceSaveAs = "Save As...";
constexpr int kSaveChoiceSaveResult = 0;
constexpr int kSaveChoiceSaveAsResult = 1;
constexpr int kSaveChoiceNeither = -1;

constexpr const char* kParameterSaveFilter = "Parameter files (*.prm)|*.prm|all files (*.*)|*.*||";

// CSelect1: the header of the parameter file.
struct FlashSettingPage {
  int chipSelectRadio = -1;  // 0..7, -1 when none is chosen
  int chipSelectMask = 0;    // kept for the file's owner; unused here
  std::string startText, sizeText, offsetText;
  int enableSector = 0;  // "Enable Sector" check
  std::array<bool, kChipSelectRadios> radioEnabled{};
  bool shown = false;  // the tab has been shown since the sheet opened
};
using CSelect1 = FlashSettingPage;

// CSelect2..CSelect9: 50 sector rows each.
struct SectorSelectPage {
  int page = 0;  // 0..7; sectors 50*page .. 50*page+49
  std::array<int, kSectorsPerPage> checks{};
  std::array<std::string, kSectorsPerPage> starts, ends;
  std::array<bool, kSectorsPerPage> rowEnabled{};
  bool shown = false;

  int FirstSector() const { return page * kSectorsPerPage; }
};

class SectorSelectSheet {
 public:
  // What the sheet needs of the main window: the current parameter file (read at the
  // moment of each write, so pages applied after a Save As write into the new file) and
  // the two halves of Save As: copying the current file to the new name, and making the
  // new file current (and remembered). The sheet writes the header between them, so a
  // Save As that fails leaves the old file current.
  struct Host {
    std::function<std::string()> parameterFilePath;
    std::function<bool(const std::string& newPath, std::string* reason)> copyParameterFile;
    std::function<void(const std::string& newPath)> adoptParameterFile;
  };

  // Fills every page from the table (upper-case "%X" texts, checks from the records).
  SectorSelectSheet(UiPort& ui, Host host, const SectorTable& table);

  // "Flash Setting", "Sector Select 0 - 49", ... "Sector Select 350 - 399".
  static std::string PageTitle(int index);

  // A tab was shown: index 0 is the Flash Setting page, 1..8 the sector pages.
  void Activate(int index);

  // "Enable Sector" clicked on the Flash Setting page.
  void SetEnableSector(bool on);
  // Any edit on a page; enables the sheet's Apply button.
  void MarkModified() { modified_ = true; }
  bool modified() const { return modified_; }

  // OK or Apply: the shown pages in tab order, the Flash Setting page first. False when
  // the Flash Setting page refused (no choice, or Save As cancelled): then nothing was
  // written and the sheet stays open. False too when a file could not be written: that
  // is told once, with the file and the reason, and the sheet stays open.
  bool Apply();

  int32_t sheetSectorSelect = 0;
  FlashSettingPage flash;
  std::array<SectorSelectPage, kSectorPages> sectorPages;
  SectorTable table;  // the sheet's own copy, chip name included

 private:
  bool ApplyFlashSetting();
  bool ApplySectorPage(const SectorSelectPage& page);

  UiPort& ui_;
  Host host_;
  bool modified_ = false;
};

// Upper-case hexadecimal without leading zeros or suffix ("%X").
std::string HexText(uint32_t value);

}  // namespace vexlor
