// The main window's handlers that are not flash operations: hex file choice, drag and
// drop, the COM menu, letter keys and the dispatch of every button.
#include <cctype>

#include "app/writer_dialog.h"
#include "feedback/save_failure.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"
#include "settings/user_settings.h"

namespace vexlor {
namespace {

// The S-format filter stays first, as the window has always opened; Intel HEX and ELF
// files as GCC toolchains write them follow.
constexpr const char* kHexFilter =
    "S format files (*.mhx;*.cnv;*.ahx)|*.mhx;*.cnv;*.ahx|"
    "Intel HEX files (*.hex;*.ihx)|*.hex;*.ihx|ELF files (*.elf;*.axf)|*.elf;*.axf|"
    "all files (*.*)|*.*||";

}  // namespace

void WriterDialog::OpenHexFile() {
  const std::string folder = DirectoryOf(hexFilePath);
  ChangeCurrentDirectory(folder);
  FileRequest request;
  request.filter = kHexFilter;
  request.mustExist = true;
  request.initialPath = folder;
  std::optional<std::string> chosen = ui.ChooseFile(request);
  if (chosen && !chosen->empty() && PathCanBeStored(*chosen)) {
    hexFilePath = *chosen;
    hexFileName = FileNameOf(hexFilePath);
    StateToControls();
  }
  ChangeCurrentDirectory(programDir);
  SaveRecentSelection();
}

void WriterDialog::DropFiles(const std::vector<std::string>& paths) {
  if (traits().fixedWindow || paths.empty()) return;
  const std::string& path = paths.front();
  // A path DATAFILE.TXT could not give back whole is refused rather than cut.
  if (!FileExists(path) || !PathCanBeStored(path)) return;
  hexFilePath = path;
  hexFileName = FileNameOf(path);
  SaveRecentSelection();
  StateToControls();
}

void WriterDialog::ChooseComPort(int portNumber) {
  if (portNumber < 1 || portNumber > 4) return;
  std::string reason;
  if (!WriteComIndex(programDir, portNumber - 1, &reason)) {
    // Told, and the port stays the one the file names.
    ShowSaveFailure(ui, CustomizeFile(programDir), reason);
    return;
  }
  // The open link belongs to the old port; the next command must start afresh.
  if (link.IsOpen()) CloseLink();
  LoadUserSettings();
  UpdateChipDisplay();
}

Control WriterDialog::HandleLetter(char letter) {
  // The mnemonics of the window, acting without Alt.
  static constexpr struct {
    char letter;
    Control control;
  } kMnemonics[] = {
      {'D', Control::Download},      {'E', Control::Erase},       {'B', Control::BlankCheck},
      {'P', Control::ProgramVerify}, {'R', Control::ReadCompare}, {'C', Control::Copy},
      {'F', Control::FullOperation}, {'O', Control::HexOpen},     {'S', Control::SetEnvironment},
      {'H', Control::Help},          {'T', Control::ChipList},    {'Y', Control::CrystalList}};
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const auto& m : kMnemonics) {
    if (m.letter != upper) continue;
    // The two lists only take the focus, which the view gives them.
    if (m.control == Control::ChipList || m.control == Control::CrystalList) return m.control;
    if (!controls.IsEnabled(m.control)) return Control::Count;
    RunCommand(m.control);
    return m.control;
  }
  return Control::Count;
}

void WriterDialog::RunCommand(Control control) {
  // A click that arrives after its button was disabled does nothing.
  if (control == Control::Count || !controls.IsEnabled(control)) return;
  switch (control) {
    case Control::Download:
      OnDownload();
      return;
    case Control::Erase:
      OnErase();
      return;
    case Control::BlankCheck:
      OnBlankCheck();
      return;
    case Control::ProgramVerify:
      OnProgramVerify();
      return;
    case Control::ReadCompare:
      OnReadCompare();
      return;
    case Control::Copy:
      return OnCopy();
    case Control::FullOperation:
      RunFullOperation();
      return;
    case Control::HexOpen:
      return OpenHexFile();
    case Control::ParameterOpen:
      return OpenParameterFile();
    case Control::SetValue:
      return OpenSectorSelect();
    case Control::SetEnvironment:
      return OpenCustomize();
    case Control::Help:
      return OpenHelp();
    case Control::ChipList:
    case Control::CrystalList:
    case Control::Count:
      return;
  }
}

}  // namespace vexlor
