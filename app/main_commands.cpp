// The main window's handlers that are not flash operations: hex file choice, drag and
// drop, the COM menu, letter keys and the dispatch of every button.
#include <unistd.h>

#include <cctype>

#include "app/writer_dialog.h"
#include "platform/ini_file.h"
#include "platform/program_dir.h"

namespace vexlor {
namespace {

constexpr const char* kHexFilter =
    "S format files (*.mhx;*.cnv;*.ahx)|*.mhx;*.cnv;*.ahx|all files (*.*)|*.*||";

void ChangeDirectory(const std::string& dir) {
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
    // Only decides where the file dialog opens.
  }
}

}  // namespace

void WriterDialog::OpenHexFile() {
  const std::string folder = DirectoryOf(hexFilePath);
  ChangeDirectory(folder);
  FileRequest request;
  request.filter = kHexFilter;
  request.mustExist = true;
  request.initialPath = folder;
  std::optional<std::string> chosen = ui.ChooseFile(request);
  if (chosen && !chosen->empty()) {
    hexFilePath = *chosen;
    hexFileName = FileNameOf(hexFilePath);
    StateToControls();
  }
  ChangeDirectory(programDir);
  SaveRecentSelection();
}

void WriterDialog::DropFiles(const std::vector<std::string>& paths) {
  if (traits().fixedWindow || paths.empty()) return;
  const std::string& path = paths.front();
  // DATAFILE.TXT keeps 259 characters of a path; a longer one would come back as the
  // name of another file, so it is refused rather than cut.
  if (path.size() > 259 || !FileExists(path)) return;
  hexFilePath = path;
  hexFileName = FileNameOf(path);
  SaveRecentSelection();
  StateToControls();
}

void WriterDialog::ChooseComPort(int portNumber) {
  if (portNumber < 1 || portNumber > 4) return;
  ini::WriteString(programDir + "Customize.ini", "Com", "Com", std::to_string(portNumber - 1));
  // The open link belongs to the old port; the next command must start afresh.
  if (link.IsOpen()) CloseLink();
  LoadUserSettings();
  UpdateChipDisplay();
}

Control WriterDialog::HandleLetter(char letter) {
  Control c = Control::Count;
  switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'D': c = Control::Download; break;
    case 'E': c = Control::Erase; break;
    case 'B': c = Control::BlankCheck; break;
    case 'P': c = Control::ProgramVerify; break;
    case 'R': c = Control::ReadCompare; break;
    case 'C': c = Control::Copy; break;
    case 'F': c = Control::FullOperation; break;
    case 'O': c = Control::HexOpen; break;
    case 'S': c = Control::SetEnvironment; break;
    case 'H': c = Control::Help; break;
    case 'T': return Control::ChipList;     // the view moves the focus
    case 'Y': return Control::CrystalList;
    default: return Control::Count;
  }
  if (!controls.IsEnabled(c)) return Control::Count;
  RunCommand(c);
  return c;
}

void WriterDialog::RunCommand(Control control) {
  if (control == Control::Count || !controls.IsEnabled(control)) return;
  switch (control) {
    case Control::Download: OnDownload(); break;
    case Control::Erase: OnErase(); break;
    case Control::BlankCheck: OnBlankCheck(); break;
    case Control::ProgramVerify: OnProgramVerify(); break;
    case Control::ReadCompare: OnReadCompare(); break;
    case Control::Copy: OnCopy(); break;
    case Control::FullOperation: RunFullOperation(); break;
    case Control::HexOpen: OpenHexFile(); break;
    case Control::ParameterOpen: OpenParameterFile(); break;
    case Control::SetValue: OpenSectorSelect(); break;
    case Control::SetEnvironment: OpenCustomize(); break;
    case Control::Help: OpenHelp(); break;
    case Control::ChipList:
    case Control::CrystalList:
    case Control::Count: break;
  }
}

}  // namespace vexlor
