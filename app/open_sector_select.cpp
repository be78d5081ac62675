// The "Set value" command: runs the sector select sheet over a copy of the sector
// table, then reloads the parameter file, which is the only way the sheet's work
// reaches the main window.
#include "app/writer_dialog.h"
#include "chips/chip_traits.h"
#include "sectors/sector_select_sheet.h"

namespace vexlor {

void WriterDialog::OpenSectorSelect() {
  // The chip as the list shows it; the sheet compares its own (possibly cut) name.
  const std::string listed = chipIndex >= 0 && chipIndex < static_cast<int>(chipList.size())
                                 ? chipList[chipIndex]
                                 : chip.name;
  sectorTable.chipName = SheetChipName(listed);
  sectorTable.chipSelectIndex = chip.chipSelectIndex;
  sectorTable.chipSelectMask = chip.chipSelectMask;

  const int32_t oldChipSelect = sectorTable.chipSelectIndex;
  const uint32_t oldStart = sectorTable.startAddress;
  const uint32_t oldSize = sectorTable.romSize;
  const uint32_t oldOffset = sectorTable.offset;

  SectorSelectSheet::Host host;
  host.parameterFilePath = [this] { return parameterFilePath; };
  host.copyParameterFile = [this](const std::string& path, std::string* reason) {
    return CopyParameterFile(parameterFilePath, path, reason);
  };
  host.adoptParameterFile = [this](const std::string& path) { AdoptParameterFile(path); };
  {
    SectorSelectSheet sheet(ui, std::move(host), sectorTable);
    ui.RunSectorSelectSheet(sheet);
  }

  LoadParameterFile();
  if (sectorTable.chipSelectIndex != oldChipSelect || sectorTable.startAddress != oldStart ||
      sectorTable.romSize != oldSize || sectorTable.offset != oldOffset) {
    UpdateChipDisplay();
  }
}

}  // namespace vexlor
