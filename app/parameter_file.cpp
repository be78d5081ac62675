// The WriterDialog side of parameter files: loading one into the window state, the
// parameter "Open" button and saving under a new name.
#include "app/writer_dialog.h"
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
