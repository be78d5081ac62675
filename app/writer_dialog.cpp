/*
 * Holds the main window's state and runs start-up in a fixed order. The constructor wires the
 * board protocol and its link to the program directory. Initialise reads the recent choices, the
 * chip list and the chosen chip's values, then the user settings and the parameter file, and fills
 * `controls` for the window. Close and the destructor take the progress window down, and the
 * destructor then closes the link.
 */
#include "app/writer_dialog.h"

#include <cstdio>

#include "feedback/messages.h"
#include "platform/file_system.h"
#include "platform/installed_data.h"
#include "platform/program_dir.h"

// The version comes from the build; an empty part counts as 0.
#define VEXLOR_NUMBER(x) (x + 0)

namespace vexlor {

// Members are built in declaration order, so board gets dir before programDir moves it, link comes
// from the board already built, and batchMode_ reads args after args is filled.
WriterDialog::WriterDialog(std::string dir, std::vector<std::string> arguments, UiPort& port,
                           SerialDevice& device, Clock& clk)
    : ui(port),
      clock(clk),
      board(device, clk, dir),
      link(board.link()),
      programDir(std::move(dir)),
      chipdefPath(programDir + "CHIPDEF.INI"),
      args(std::move(arguments)),
      batchMode_(!args.empty()) {
  // No chip is selected yet, so chip.name is empty and the board gets the ordinary traits until a
  // chip is chosen.
  board.SetTraits(traits());
}

WriterDialog::~WriterDialog() {
  progress.reset();
  link.CloseLink();
}

bool WriterDialog::Initialise() {
  LoadRecentSelection();
  LoadRecentParameterFile();

  std::string failure;
  chipList = LoadChipList(chipdefPath, &failure);
  if (!failure.empty()) {
    ui.MessageBox(failure, "vexlor", Buttons::Ok, Icon::Stop, Owner::Main);
    return false;
  }
  WarnIfProgramDirReadOnly();
  // The recent selection may name an index past a shorter list, so it falls back to the first
  // chip. That chip exists because an empty list has already returned with a failure.
  if (chipIndex < 0 || static_cast<size_t>(chipIndex) >= chipList.size()) chipIndex = 0;
  chip = SelectChip(chipdefPath, chipList[static_cast<size_t>(chipIndex)]);
  crystalIndex = ClampCrystalIndex(crystalIndex, chip);

  LoadUserSettings();
  LoadParameterFile();
  UpdateChipDisplay();
  StateToControls();
  controls.hexFileTooltip = hexFilePath;
  controls.versionText = VersionText();
  return true;
}

void WriterDialog::WarnIfProgramDirReadOnly() {
  const int error = DirectoryWriteError(programDir);
  if (error == 0) return;
  recentWarned_ = true;  // this covers the recent choices too
  ui.MessageBox("The program directory " + programDir + " cannot be written (" +
                    ErrorText(error) +
                    ").\nSettings and choices made now will not be kept for the next start.",
                kAppCaption, Buttons::Ok, Icon::Exclamation, Owner::Main);
}

void WriterDialog::StateToControls() {
  controls.hexFileNameText = hexFileName;
  controls.parameterFileNameText = parameterFileName;
}

std::string WriterDialog::VersionText() {
  // The low words of the two product-version halves: minor and tweak (0.2.0.7 -> V02,L07).
  char buf[32];
  std::snprintf(buf, sizeof buf, "V%02d,L%02d", VEXLOR_NUMBER(VEXLOR_VERSION_MINOR) & 0xFFFF,
                VEXLOR_NUMBER(VEXLOR_VERSION_TWEAK) & 0xFFFF);
  std::string text = buf;
  if (VEXLOR_NUMBER(VEXLOR_PRERELEASE)) text += "b";
  return text;
}

// An installed program keeps its help with the installed data, not in the per-user folder.
void WriterDialog::OpenHelp() {
  ui.OpenHelp(HelpFilePath(programDir, InstalledDataDirectory(ExecutablePath())));
}

void WriterDialog::Close() {
  closing = true;
  image.reset();
  DestroyProgress();
}

}  // namespace vexlor
