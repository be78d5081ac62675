// What the main window shows for the selected chip and parameter file, and which
// commands it offers before and after a download.
#include <cstdio>

#include "app/writer_dialog.h"
#include "platform/program_dir.h"

namespace vexlor {

void WriterDialog::UpdateChipDisplay() {
  const ChipTraits& t = traits();
  // Controls that are always there to use.
  for (Control c : {Control::ChipList, Control::CrystalList, Control::SetEnvironment, Control::Help,
                    Control::Download})
    controls.Enabled(c) = true;
  // Only the burn-in chips can erase without a kernel.
  controls.Enabled(Control::Erase) = t.eraseWithoutKernel;
  for (Control c :
       {Control::BlankCheck, Control::ProgramVerify, Control::ReadCompare, Control::Copy})
    controls.Enabled(c) = false;
  controls.Enabled(Control::FullOperation) = writeEnable || t.fixedWindow;
  controls.Enabled(Control::SetValue) = setValueEnable && !t.fixedWindow;

  if (!t.fixedWindow) {
    controls.chipSelectText = ChipSelectText(chip.chipSelectIndex);
    controls.startAddressText = AddressText(deviceStart);
    controls.flashSizeText = AddressText(flashSize);
    controls.sectorEraseText = sectorSelect != 0 ? "Enable" : "Disable";
    hexFileName = FileNameOf(hexFilePath);
    controls.Enabled(Control::HexOpen) = true;
    controls.Enabled(Control::ParameterOpen) = true;
  } else {
    // The first-stage chip works on its fixed file and window; the chip select text
    // stays as it was.
    controls.startAddressText = AddressText(kFixedWindowStart);
    controls.flashSizeText = AddressText(kFixedWindowSize);
    controls.sectorEraseText = "Disable";
    hexFileName = kFixedHexFile;
    controls.Enabled(Control::HexOpen) = false;
    controls.Enabled(Control::ParameterOpen) = false;
  }
  StateToControls();
  kernelLoaded = false;
}

void WriterDialog::ApplyDownloadedEnabling() {
  for (Control c : {Control::BlankCheck, Control::ReadCompare, Control::Copy})
    controls.Enabled(c) = true;
  const bool writable = traits().fixedWindow || writeEnable;
  for (Control c : {Control::Erase, Control::ProgramVerify, Control::FullOperation})
    controls.Enabled(c) = writable;
  StateToControls();
  ui.RefreshMainWindow();
  kernelLoaded = true;
}

void WriterDialog::ResetAfterLinkLoss() {
  UpdateChipDisplay();
  ui.FocusChipList();
  ui.RefreshMainWindow();
  CloseLink();
}

void WriterDialog::OnChipChanged(int index) {
  chipIndex = index;
  if (chipIndex >= 0 && static_cast<size_t>(chipIndex) >= chipList.size()) chipIndex = 0;
  if (link.IsOpen()) CloseLink();  // the next command must download again
  SaveRecentSelection();
  if (chipList.empty()) return;
  chip = SelectChip(chipdefPath, chipList[static_cast<size_t>(chipIndex)]);
  crystalIndex = ClampCrystalIndex(crystalIndex, chip);
  UpdateChipDisplay();
  StateToControls();
}

void WriterDialog::OnCrystalChanged(int index) {
  crystalIndex = ClampCrystalIndex(index, chip);
  if (link.IsOpen()) CloseLink();
  SaveRecentSelection();
  UpdateChipDisplay();
}

}  // namespace vexlor
