/*
 * Holds the sheet's editable state. The constructor fills the Flash Setting page and the eight
 * sector pages from the sheet's table copy as "%X" texts. Activate enables radios and rows and
 * marks a page shown. Apply writes only the shown pages, the header first. Every write asks the
 * Host for the parameter file at that moment, so a Save As in the header step sends the later page
 * writes to the new file.
 */
#include "sectors/sector_select_sheet.h"

#include <cstdio>

#include "chips/chip_traits.h"
#include "feedback/save_failure.h"
#include "platform/stored_path.h"

namespace vexlor {

std::string HexText(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(value));
  return buf;
}

SectorSelectSheet::SectorSelectSheet(UiPort& ui, Host host, const SectorTable& t)
    : table(t), ui_(ui), host_(std::move(host)) {
  flash.chipSelectRadio = table.chipSelectIndex;
  flash.chipSelectMask = table.chipSelectMask;
  flash.startText = HexText(table.startAddress);
  flash.sizeText = HexText(table.romSize);
  flash.offsetText = HexText(table.offset);
  flash.enableSector = table.sectorSelect;
  for (int p = 0; p < kSectorPages; ++p) {
    SectorSelectPage& page = sectorPages[p];
    page.page = p;
    for (int r = 0; r < kSectorsPerPage; ++r) {
      // Row r of page p is sector 50*p + r; page 2 row 3 is sector 103, and page 7 row 49 is
      // sector 399, the last of 400.
      const SectorRecord& rec = table.sectors[page.FirstSector() + r];
      page.checks[r] = rec.enabled;
      page.starts[r] = HexText(rec.startAddress);
      page.ends[r] = HexText(rec.endAddress);
    }
  }
  sheetSectorSelect = table.sectorSelect;
}

std::string SectorSelectSheet::PageTitle(int index) {
  // Index 3 gives first = 100 and the title "Sector Select 100 - 149".
  if (index <= 0) return "Flash Setting";
  int first = (index - 1) * kSectorsPerPage;
  return "Sector Select " + std::to_string(first) + " - " +
         std::to_string(first + kSectorsPerPage - 1);
}

void SectorSelectSheet::Activate(int index) {
  if (index == 0) {
    // Only the chip select the flash of this chip sits on can be chosen.
    const int allowed = TraitsOf(table.chipName).chipSelectIndex;
    // When the chip's index lies outside 0..7, no radio is enabled.
    for (int i = 0; i < kChipSelectRadios; ++i) flash.radioEnabled[i] = i == allowed;
    flash.shown = true;
    return;
  }
  // Any other index is ignored, and no page is marked shown.
  if (index < 1 || index > kSectorPages) return;
  SectorSelectPage& page = sectorPages[index - 1];
  for (int r = 0; r < kSectorsPerPage; ++r) {
    page.rowEnabled[r] =
        sheetSectorSelect != 0 && SectorRowAllowed(table.chipName, page.FirstSector() + r);
  }
  page.shown = true;
}

void SectorSelectSheet::SetEnableSector(bool on) {
  flash.enableSector = on ? 1 : 0;
  // Keeps the sheet's switch in step, so sector pages activated afterwards enable or disable their
  // rows by it.
  sheetSectorSelect = flash.enableSector;
  modified_ = true;
}

bool SectorSelectSheet::Apply() {
  // The Flash Setting page is the first tab, so it is always shown; its refusal stops
  // the whole apply before any page writes.
  if (flash.shown && !ApplyFlashSetting()) return false;
  for (const SectorSelectPage& page : sectorPages) {
    if (page.shown && !ApplySectorPage(page)) return false;
  }
  // Cleared only when every shown page has been written.
  modified_ = false;
  return true;
}

bool SectorSelectSheet::ApplyFlashSetting() {
  // Any result other than Save or Save As, such as kSaveChoiceNeither, ends in the refusal below.
  int choice = ui_.ChooseSave();
  std::string target;
  if (choice == kSaveChoiceSaveResult) target = host_.parameterFilePath();
  // Save without a current file has nowhere to go: it asks for a name like Save As.
  if (choice == kSaveChoiceSaveAsResult || (choice == kSaveChoiceSaveResult && target.empty())) {
    FileRequest request;
    request.save = true;
    request.filter = kParameterSaveFilter;
    request.defaultExtension = "prm";
    request.initialPath = host_.parameterFilePath();
    request.promptOverwrite = true;
    std::optional<std::string> chosen = ui_.ChooseFile(request);
    if (!chosen || chosen->empty()) return false;
    // DATAFILE.TXT must be able to name the new file when it becomes current.
    if (const std::string problem = StoredPathProblem(*chosen); !problem.empty()) {
      ShowPathRefused(ui_, *chosen, problem);
      return false;
    }
    std::string reason;
    // The copy comes first so that keys the sheet does not rewrite carry over. Adopting waits
    // until both steps succeed, so a failure leaves the old file current.
    if (!host_.copyParameterFile(*chosen, &reason) ||
        !WriteParameterHeader(*chosen, flash.chipSelectRadio, flash.startText, flash.sizeText,
                              flash.offsetText, flash.enableSector, &reason)) {
      ShowSaveFailure(ui_, *chosen, reason);
      return false;
    }
    // From here parameterFilePath names the new file, which the sector pages then write into.
    host_.adoptParameterFile(*chosen);
    return true;
  } else if (choice != kSaveChoiceSaveResult) {
    return false;
  }
  std::string reason;
  if (!WriteParameterHeader(target, flash.chipSelectRadio, flash.startText, flash.sizeText,
                            flash.offsetText, flash.enableSector, &reason)) {
    ShowSaveFailure(ui_, target, reason);
    return false;
  }
  return true;
}

bool SectorSelectSheet::ApplySectorPage(const SectorSelectPage& page) {
  const std::string path = host_.parameterFilePath();
  // With no parameter file there is nowhere to write; that is not a failure.
  if (path.empty()) return true;
  std::string reason;
  if (WriteSectorPage(path, page.page, page.checks, page.starts, page.ends, &reason)) return true;
  ShowSaveFailure(ui_, path, reason);
  return false;
}

}  // namespace vexlor
