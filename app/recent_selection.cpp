// The WriterDialog side of DATAFILE.TXT: the remembered chip, crystal, hex file and
// parameter file.
#include <filesystem>
#include <system_error>

#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "feedback/save_failure.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"
#include "platform/stored_path.h"
#include "sectors/recent_files.h"

namespace vexlor {
namespace {

constexpr const char* kSampleParameterFile = "sample.prm";

}  // namespace

void WriterDialog::LoadRecentSelection() {
  RecentSelection r = ReadRecentSelection(programDir);
  // A hand-edited file may hold negative indices; they select the first entry.
  chipIndex = r.cpu < 0 ? 0 : r.cpu;
  crystalIndex = r.rate < 0 ? 0 : r.rate;
  if (batchMode_) {
    // The argument names the file relative to where the program was started; later
    // steps change the current directory, so keep it as a full path.
    std::error_code ec;
    const std::filesystem::path p = FsPath(args[0]);
    hexFilePath =
        p.is_relative() && !p.empty() ? PathText(std::filesystem::absolute(p, ec)) : args[0];
    if (ec) hexFilePath = args[0];
  } else {
    hexFilePath = r.writeFile;
  }
  hexFileName = FileNameOf(hexFilePath);
  controls.hexFileNameText = hexFileName;
}

void WriterDialog::LoadRecentParameterFile() {
  parameterFilePath = ReadRecentParameterFile(programDir);
  // A program directory nobody has chosen anything in yet starts with the sample parameter
  // file it ships (the first chip's 1 MiB window), so a first run works as documented.
  if (parameterFilePath.empty() && !FileExists(RecentFile(programDir))) {
    const std::string sample = programDir + kSampleParameterFile;
    if (FileExists(sample)) parameterFilePath = sample;
  }
  parameterFileName = FileNameOf(parameterFilePath);
  controls.parameterFileNameText = parameterFileName;
}

bool WriterDialog::SaveRecentSelection() {
  if (chipIndex < 0) chipIndex = 0;
  if (crystalIndex < 0) crystalIndex = 0;
  controls.hexFileTooltip = hexFilePath;
  if (holdRecentWrites) {
    // As the write would have been made now: later clamps do not change it.
    heldSelection_ = RecentSelection{chipIndex, crystalIndex, hexFilePath};
    return selectionHeld_ = true;
  }
  std::string reason;
  const bool saved = WriteRecentSelection(programDir, chipIndex, crystalIndex, hexFilePath, &reason);
  if (!saved) NoteRecentNotSaved(reason);
  return saved;
}

bool WriterDialog::SaveRecentParameterFile() {
  bool saved = true;
  if (holdRecentWrites) {
    heldParameterFile_ = parameterFilePath;
    parameterFileHeld_ = true;
  } else {
    std::string reason;
    saved = WriteRecentParameterFile(programDir, parameterFilePath, &reason);
    if (!saved) NoteRecentNotSaved(reason);
  }
  LoadParameterFile();
  UpdateChipDisplay();
  return saved;
}

bool WriterDialog::SaveHeldRecentChoices() {
  std::string reason;
  const bool saved =
      WriteRecentChoices(programDir, selectionHeld_ ? &heldSelection_ : nullptr,
                         parameterFileHeld_ ? &heldParameterFile_ : nullptr, &reason);
  selectionHeld_ = parameterFileHeld_ = false;
  if (!saved) NoteRecentNotSaved(reason);
  return saved;
}

void WriterDialog::NoteRecentNotSaved(const std::string& reason) {
  recentSaveFailure = reason;
  // Every chip or file change writes the file; one word about it is enough.
  if (recentWarned_) return;
  recentWarned_ = true;
  ui.MessageBox(SaveFailureText(RecentFile(programDir), reason) +
                    "\nThe choices made now will not be remembered at the next start.",
                kReportCaption, Buttons::Ok, Icon::Exclamation, Owner::Main);
}

bool WriterDialog::PathCanBeStored(const std::string& path) {
  const std::string problem = StoredPathProblem(path);
  if (problem.empty()) return true;
  ShowPathRefused(ui, path, problem);
  return false;
}

}  // namespace vexlor
