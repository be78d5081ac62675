// The window's flash command handlers: each makes the job from the dialog's state, opens
// the progress window and runs the command (download/, operations/) with the dialog as
// its observer.
#include "app/hexfile_report.h"
#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "operations/commands.h"
#include "operations/operation_steps.h"
#include "platform/case_variant.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"

namespace vexlor {

namespace {

constexpr const char* kCopyFilter =
    "S format files (*.mhx;*.cnv;*.ahx)|*.mhx;*.cnv;*.ahx|bin files(*.bin)|*.bin|all files "
    "(*.*)|*.*||";

// The name proposed for the dump: beside the hex file, named after it ("sample.mhx" ->
// "sample_read.mhx"), never the hex file itself, which one Enter would overwrite.
std::string ReadBackName(const std::string& hexPath) {
  const size_t slash = LastSeparator(hexPath);
  std::string name = slash == std::string::npos ? hexPath : hexPath.substr(slash + 1);
  std::string extension = ".mhx";
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    extension = name.substr(dot);
    name.erase(dot);
  }
  return (name.empty() ? std::string("flash") : name) + "_read" + extension;
}

}  // namespace

Job WriterDialog::MakeJob() {
  board.SetTraits(traits());
  return Job{board,
             chip,
             crystalIndex,
             FlashWindow{deviceStart, deviceEnd, flashSize, offset, sectorSelect},
             sectorTable,
             image,
             programDir,
             chipdefPath,
             hexFilePath,
             settings.comIndex + 1,
             args,
             kernelLoaded};
}

bool WriterDialog::FlashWindowUsable() {
  // The first-stage chip works on its fixed window, never on the file's.
  if (traits().fixedWindow) return true;
  const std::string problem =
      !parameterValueProblem.empty()
          ? parameterValueProblem
          : FlashWindowProblem(deviceStart - offset, flashSize, offset, sectorTable,
                               traits().sectorCount, sectorSelect != 0);
  if (problem.empty()) return true;
  const std::string text = "parameter file error: " + problem;
  if (batchMode()) {
    WriteResultFile(0, text);
  } else {
    const std::string file = parameterFileName.empty() ? "" : "\nFile: " + parameterFilePath;
    ui.MessageBox(text + file, kAppCaption, Buttons::Ok, Icon::Exclamation, Owner::Main);
  }
  return false;
}

bool WriterDialog::HexFileExists() {
  if (traits().fixedWindow || FileExists(hexFilePath)) return true;
  // Which file was looked for and why it will not do: a run set up by a script may name
  // one that is not there, or a folder.
  Report(Outcome::NoHexFile, {HexFileOpenProblem(hexFilePath), "", "", ""});
  return false;
}

bool WriterDialog::CheckHexFileBeforeTheBoard() {
  if (!HexFileExists() || !FlashWindowUsable()) return false;
  ProgressDialog* p = NewProgress();
  if (!p) return false;
  p->SetTitle("Decode");
  const bool ok = DecodeHexFile(false);
  DestroyProgress();
  return ok;
}

bool WriterDialog::OpenLink() {
  Job job = MakeJob();
  return vexlor::OpenLink(job, *this);
}

bool WriterDialog::DecodeHexFile(bool fullOperation) {
  Job job = MakeJob();
  return vexlor::DecodeHexFile(job, *this, fullOperation);
}

bool WriterDialog::RunDownloadCommand(bool fullOperation) {
  Job job = MakeJob();
  return RunDownload(job, *this, fullOperation);
}

bool WriterDialog::EraseFlash(bool fullOperation) {
  Job job = MakeJob();
  return Erase(job, *this, fullOperation);
}

BlankResult WriterDialog::BlankCheck(bool fullOperation) {
  Job job = MakeJob();
  return vexlor::BlankCheck(job, *this, fullOperation);
}

QuickBlank WriterDialog::QuickBlankCheck() {
  Job job = MakeJob();
  return vexlor::QuickBlankCheck(job, *this);
}

bool WriterDialog::SendSectorTable() {
  Job job = MakeJob();
  return vexlor::SendSectorTable(job, *this);
}

bool WriterDialog::ProgramAndVerify(bool fullOperation) {
  Job job = MakeJob();
  return vexlor::ProgramAndVerify(job, *this, fullOperation);
}

bool WriterDialog::ReadAndCompare() {
  Job job = MakeJob();
  return vexlor::ReadAndCompare(job, *this);
}

bool WriterDialog::OnDownload() {
  startTime = clock.Now();
  if (!FlashWindowUsable()) return false;
  CloseLink();
  UpdateChipDisplay();
  ProgressDialog* p = NewProgress(kStyleBar);
  if (!p) return false;
  p->SetTitle("Download");
  const bool ok = RunDownloadCommand(false);
  DestroyProgress();
  return ok;
}

bool WriterDialog::OnErase() {
  startTime = clock.Now();
  if (!FlashWindowUsable()) return false;
  ProgressDialog* p = NewProgress();
  if (!p) return false;
  p->SetTitle("Erase");
  const bool ok = EraseFlash(false);
  DestroyProgress();
  return ok;
}

bool WriterDialog::OnBlankCheck() {
  startTime = clock.Now();
  if (!FlashWindowUsable()) return false;
  ProgressDialog* p = NewProgress();
  if (!p) return false;
  p->SetTitle("Blank Check");
  const bool ok = BlankCheck(false) == BlankResult::Blank;
  DestroyProgress();
  return ok;
}

// The handlers that work from the hex file: start time, the file must exist (the
// first-stage chip has its own), a new progress window with the title, the decoding,
// then `run` on the decoded image, and the window closed again.
bool WriterDialog::RunWithDecodedHexFile(const char* title, bool (WriterDialog::*run)()) {
  startTime = clock.Now();
  if (!HexFileExists()) return false;
  if (!FlashWindowUsable()) return false;
  ProgressDialog* p = NewProgress();
  if (!p) return false;
  p->SetTitle(title);
  const bool ok = DecodeHexFile(false) && (this->*run)();
  DestroyProgress();
  return ok;
}

bool WriterDialog::OnProgramVerify() {
  return RunWithDecodedHexFile("Program", &WriterDialog::ProgramStandalone);
}

bool WriterDialog::ProgramStandalone() { return ProgramAndVerify(false); }

bool WriterDialog::OnReadCompare() {
  return RunWithDecodedHexFile("Read & Compare", &WriterDialog::ReadAndCompare);
}

void WriterDialog::OnCopy() {
  CopyFlashToFile();
  DestroyProgress();
}

void WriterDialog::CopyFlashToFile() {
  FileRequest request;
  request.save = true;
  request.filter = kCopyFilter;
  request.defaultExtension = "mhx";
  const size_t slash = LastSeparator(hexFilePath);
  request.initialPath = slash == std::string::npos ? "" : hexFilePath.substr(0, slash + 1);
  request.initialName = ReadBackName(hexFilePath);
  request.promptOverwrite = true;
  if (!FlashWindowUsable()) return;
  const std::optional<std::string> chosen = ui.ChooseFile(request);
  if (!chosen) return;

  ProgressDialog* p = NewProgress();
  if (!p) return;
  startTime = clock.Now();
  Job job = MakeJob();
  vexlor::CopyFlashToFile(job, *this, *chosen);
}

bool WriterDialog::RunFullOperation() {
  startTime = clock.Now();
  if (!HexFileExists()) return false;
  // A window of the file's own values is named first: those are what the user edits.
  if (!FlashWindowUsable()) return false;
  if (!ParameterFileChosen()) return false;
  // Every Full Operation starts with a fresh download.
  CloseLink();
  UpdateChipDisplay();

  ProgressDialog* p = NewProgress();
  if (!p) return false;
  p->SetStyle(kStyleOk | kStyleActive | kStyleBar, true, "Full Operation");
  Job job = MakeJob();
  const bool ok = FullOperation(job, *this);
  DestroyProgress();
  return ok;
}

}  // namespace vexlor
