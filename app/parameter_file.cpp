// The WriterDialog side of parameter files: loading one into the window state, the
// parameter "Open" button and saving under a new name.
#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"
#include "sectors/recent_files.h"

namespace vexlor {
namespace {

constexpr const char* kParameterFilter = "Parameter file (*.prm)|*.prm|all files (*.*)|*.*||";

}  // namespace

void WriterDialog::LoadParameterFile() {
  const std::string path = parameterFilePath;
  const std::string name = chipIndex >= 0 && static_cast<size_t>(chipIndex) < chipList.size()
                               ? chipList[chipIndex]
                               : chip.name;
  ParameterValues v = ReadParameterFile(path, name, chip.chipSelectIndex, chip.chipSelectMask);
  writeEnable = v.writeEnable;
  setValueEnable = v.setValueEnable;
  sectorTable = std::move(v.table);
  deviceStart = v.deviceStart;
  deviceEnd = v.deviceEnd;
  flashSize = v.flashSize;
  parameterValueProblem = v.valueProblem;
  offset = sectorTable.offset;
  sectorSelect = sectorTable.sectorSelect;
  controls.chipSelectText = v.chipSelectText;
  controls.startAddressText = v.startAddressText;
  controls.flashSizeText = v.flashSizeText;
  controls.sectorEraseText = v.sectorEraseText;
  StateToControls();
}

std::string ParameterFileMissingText(const WriterDialog& dialog, bool withRunOption) {
  const std::string& path = dialog.parameterFilePath;
  std::string why;
  if (path.empty())
    why = "no parameter file is chosen";
  else if (!FileExists(path))
    why = "the parameter file " + path + " is missing";
  else
    return {};
  // The usual first-run fault: say how to choose one, from wherever the user stands.
  return why + "; choose one with " + (withRunOption ? "--param FILE.prm, " : "") +
         "vexlor-cli select --param FILE.prm, or the window's Open beside Parameter Info";
}

bool WriterDialog::ParameterFileChosen() {
  if (traits().fixedWindow) return true;
  const std::string why = ParameterFileMissingText(*this, false);
  if (why.empty()) return true;
  const std::string text = "parameter file error: " + why;
  if (batchMode())
    WriteResultFile(0, text);
  else
    ui.MessageBox(text, kAppCaption, Buttons::Ok, Icon::Exclamation, Owner::Main);
  return false;
}

void WriterDialog::OpenParameterFile() {
  std::string folder = DirectoryOf(parameterFilePath);
  ChangeCurrentDirectory(folder);
  FileRequest request;
  request.filter = kParameterFilter;
  request.mustExist = true;
  request.initialPath = folder;
  std::optional<std::string> chosen = ui.ChooseFile(request);
  // Unlike the dialog this replaces, a cancelled choice also returns to the program
  // directory: later relative lookups must not depend on where the user browsed.
  ChangeCurrentDirectory(programDir);
  if (!chosen || chosen->empty() || !PathCanBeStored(*chosen)) return;
  parameterFilePath = *chosen;
  parameterFileName = FileNameOf(parameterFilePath);
  StateToControls();
  SaveRecentParameterFile();
}

bool WriterDialog::SaveParameterFileAs(const std::string& newPath, std::string* reason) {
  if (newPath.empty()) {
    if (reason) *reason = "no file name";
    return false;
  }
  // The copy carries over every key the pages about to be applied do not rewrite.
  if (!CopyParameterFile(parameterFilePath, newPath, reason)) return false;
  AdoptParameterFile(newPath);
  return true;
}

void WriterDialog::AdoptParameterFile(const std::string& path) {
  parameterFilePath = path;
  parameterFileName = FileNameOf(path);
  std::string reason;
  if (!WriteRecentParameterFile(programDir, parameterFilePath, &reason)) NoteRecentNotSaved(reason);
  StateToControls();
}

}  // namespace vexlor
