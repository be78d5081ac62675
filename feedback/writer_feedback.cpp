// The reporter and the progress-window lifetime as operations of WriterDialog.
#include "app/writer_dialog.h"
#include "feedback/messages.h"

namespace vexlor {

int WriterDialog::ReportMessage(int id, int severity, int sound) {
  // Nothing ever answered on a port nobody chose: most likely the wrong device.
  if (id == 203 && details.detailText.empty() && !kernelLoaded)
    details.detailText = link.UnmappedPortHint();
  ReportRecord record;
  if (onReport) record = {id, severity, MessageText(id), DetailLines(details)};
  const std::string text = ComposeReport(id, severity, batchMode(), details);
  // A result file that cannot be written must not hide the report from the user.
  WriteResultFile(id, text);
  if (onReport) onReport(record);

  if (!batchMode()) {
    if (progress) {
      progress->SetStyle(13, false, "");
      progress->SetIcon(ProgressIconFor(severity));
      progress->SetText(text);
      PlayEventSound(sound);
      progress->WaitForButton();
    } else {
      PlayEventSound(sound);
      ui.MessageBox(text, kReportCaption, Buttons::Ok, MessageBoxIconFor(severity), Owner::Main);
    }
  }

  if (severity == 2 || severity == 3) {
    const std::string redo = MessageText(537);
    if (!progress) {
      // Shown in batch mode as well: the batch port prints it.
      ui.MessageBox(redo, kReportCaption, Buttons::Ok, Icon::Exclamation, Owner::Main);
    } else if (!batchMode()) {
      progress->SetText(redo);
      progress->WaitForButton();
    }
    ResetAfterLinkLoss();
  }
  return 0;
}

void WriterDialog::PlayEventSound(int kind) {
  if (batchMode()) return;  // an unattended run makes no noise
  vexlor::PlayEventSound(ui, settings, kind);
}

void WriterDialog::WriteResultFile(int id, const std::string& text) {
  vexlor::WriteResultFile(programDir, id, text, resultFileName);
  // Id 0: a text of its own that ends a step in batch mode (a hex file error, a stop);
  // numbered reports are told by ReportMessage.
  if (id == 0 && onReport) {
    std::string words = text;
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.pop_back();
    onReport({0, 1, words, {}});
  }
}

void WriterDialog::LogOperationTime(LoggedOperation op) {
  vexlor::LogOperationTime(programDir, clock, startTime, chipName(), op);
}

bool WriterDialog::CrcFaultInjection() {
  return vexlor::CrcFaultInjection(programDir, faultGenerator);
}

ProgressDialog* WriterDialog::NewProgress(int style) {
  progress.reset();
  progress = std::make_unique<ProgressDialog>(ui, clock, style, batchMode());
  if (!progress->Created()) {
    progress.reset();
    return nullptr;
  }
  return progress.get();
}

void WriterDialog::DestroyProgress() { progress.reset(); }

}  // namespace vexlor
