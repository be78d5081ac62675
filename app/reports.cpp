// The one place where outcomes become reports: each command outcome's message, severity
// and sound, the reporter itself, and the rest of what the dialog does as the commands'
// observer (questions, the progress window's words, the result file).
#include <cerrno>
#include <cstdio>

#include "app/hexfile_report.h"
#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "feedback/save_failure.h"
#include "platform/file_system.h"
#include "settings/event_sound.h"

namespace vexlor {

namespace {

constexpr const char* kResetPrompt =
    "Please reset the microcontroller on userboard.\nThen push OK button.";

// Holds a message id, a severity and a sound. ReportMessage uses the severity to pick the window
// or message box icon, and severities 2 and 3 also lead to the redo prompt and ResetAfterLinkLoss.
struct ReportOf {
  int id;
  int severity;  // 0 notice, 1 operator error, 2 link or file error, 3 protocol error
  int sound;
};

// Maps each outcome to its report. One message can carry different severities: NotBlank is a
// notice (0), while NotBlankInFullOperation is 1, and kMsgTimeout is 1 for the loader and burn-in
// but 3 for the kernel. Only outcomes with 0 here use kEndSound; every other outcome uses
// kErrorSound.
ReportOf ReportFor(Outcome outcome) {
  switch (outcome) {
    case Outcome::Downloaded: return {kMsgTransferred, 0, kEndSound};
    case Outcome::Erased: return {kMsgErased, 0, kEndSound};
    case Outcome::Blank: return {kMsgIsErased, 0, kEndSound};
    case Outcome::Programmed: return {kMsgProgrammed, 0, kEndSound};
    case Outcome::Identical: return {kMsgIdentical, 0, kEndSound};
    case Outcome::AllDone: return {kMsgEndedCompletely, 0, kEndSound};
    case Outcome::Copied: return {kMsgCopyEnded, 0, kEndSound};
    case Outcome::PortNotOpened: return {kMsgCannotOpenPort, 2, kErrorSound};
    case Outcome::PortSettingsUnread: return {kMsgCannotGetPortInfo, 2, kErrorSound};
    case Outcome::PortSettingsRefused: return {kMsgCannotChangePortSetting, 2, kErrorSound};
    case Outcome::LinkWriteFailed: return {kMsgPortWriteError, 3, kErrorSound};
    case Outcome::LinkReadFailed: return {kMsgPortReadError, 2, kErrorSound};
    case Outcome::BlockWriteFailed: return {kMsgPortWriteError, 2, kErrorSound};
    case Outcome::LoaderTimeout: return {kMsgTimeout, 1, kErrorSound};
    case Outcome::LoaderWrongAnswer: return {kMsgDownloadError, 1, kErrorSound};
    case Outcome::BurnInTimeout: return {kMsgTimeout, 1, kErrorSound};
    case Outcome::BurnInWrongAnswer: return {kMsgEraseError, 1, kErrorSound};
    case Outcome::DownloadFailed: return {kMsgDownloadError, 3, kErrorSound};
    case Outcome::KernelFileMissing: return {kMsgCannotOpenDownloadFile, 2, kErrorSound};
    case Outcome::FileAccessFailed: return {kMsgFileAccessError, 2, kErrorSound};
    case Outcome::NoMemory: return {kMsgMemoryNotAvailable, 2, kErrorSound};
    case Outcome::KernelTimeout: return {kMsgTimeout, 3, kErrorSound};
    case Outcome::ProgramFailed: return {kMsgProgramError, 3, kErrorSound};
    case Outcome::ReadFailed: return {kMsgReadError, 3, kErrorSound};
    case Outcome::CommunicationError: return {kMsgCommunicationError, 2, kErrorSound};
    case Outcome::EraseFailed: return {kMsgEraseError, 2, kErrorSound};
    case Outcome::NotBlank: return {kMsgNotErased, 0, kErrorSound};
    case Outcome::NotBlankInFullOperation: return {kMsgNotErased, 1, kErrorSound};
    case Outcome::Different: return {kMsgDifference, 0, kErrorSound};
    case Outcome::NoHexFile: return {kMsgSetHexFile, 1, kErrorSound};
  }
  // Reached only for a value outside the listed enumerators. It is reported as a severity 2
  // communication error, which resets the link.
  return {kMsgCommunicationError, 2, kErrorSound};
}

// Picks the message for the progress window's step text. A value outside the listed phases falls
// back to the download text.
int PhaseMessage(Phase phase) {
  switch (phase) {
    case Phase::Downloading: return kMsgDownloading;
    case Phase::Erasing: return kMsgErasing;
    case Phase::BlankChecking: return kMsgBlankChecking;
    case Phase::Programming: return kMsgProgramming;
    case Phase::ReadingComparing: return kMsgReadingComparing;
    case Phase::Copying: return kMsgCopying;
  }
  return kMsgDownloading;
}

// For example, 9600 gives "9600 baud".
std::string Rate(uint32_t rate) { return std::to_string(rate) + " baud"; }

// "F8 80 ...": the first bytes as they came.
std::string ByteList(const std::vector<uint8_t>& bytes, size_t count) {
  // Only the first eight bytes are spelled out. count is how many bytes arrived, which can be more
  // than bytes holds.
  constexpr size_t kShown = 8;
  std::string text;
  char hex[4];
  for (size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    // hex has room for two upper-case digits and the terminator; for example, 0x0A is written as
    // "0A".
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    text += (i ? " " : "") + std::string(hex);
  }
  // " ..." marks bytes not shown. With 12 arrived and 12 kept, the first eight are listed followed
  // by " ...". With 3 arrived but only 2 kept, two are listed followed by " ...".
  if (count > kShown || count > bytes.size()) text += " ...";
  return text;
}

}  // namespace

// A running kernel gets its own sentence, without device or rate. Every other case starts from
// "heard": either "nothing received on <device> at <rate>", or, for example, "1 byte received on
// <device> at 9600 baud that is no boot-loader answer (F8)". The question that follows depends on
// what answered, and portHint is added only when nothing came.
std::string NoContactText(const NoContact& seen, const std::string& portHint) {
  using Seen = NoContact::Seen;
  if (seen.seen == Seen::RunningKernel)
    return "the board answered as a running kernel: press reset (the kernel of the last run "
           "is still running)";
  const std::string where = " on " + seen.device + " at " + Rate(seen.rate);
  const std::string crystal = "does the crystal setting (" + seen.crystal + ") match the board?";
  // What came while the host waited.
  const std::string heard =
      seen.count == 0 ? "nothing received" + where
                      : std::to_string(seen.count) + (seen.count == 1 ? " byte" : " bytes") +
                            " received" + where + " that " + (seen.count == 1 ? "is" : "are") +
                            " no boot-loader answer (" + ByteList(seen.bytes, seen.count) + ")";
  switch (seen.seen) {
    case Seen::Nothing: {
      std::string text = heard + ": is the board powered, in boot mode and reset? Is COM" +
                         std::to_string(seen.comPort) + " the right port?";
      if (!portHint.empty()) text += " " + portHint;
      return text;
    }
    case Seen::Garbage:
      return heard + ": " + crystal;
    case Seen::LoaderAtRate:
      // The loader answered at the rate in use, so port and crystal are right. The board simply
      // was not reset before the download began.
      if (seen.answeredRate == seen.rate)
        return heard +
               ", but the boot loader answered when asked again: reset the board "
               "before the download starts";
      // The loader answered at a rate that belongs to another crystal of this chip, so the crystal
      // setting is the suspect.
      if (!seen.answeredCrystal.empty())
        return heard + ", but the boot loader answers at " + Rate(seen.answeredRate) +
               ", the rate for " + seen.answeredCrystal + ": " + crystal;
      // The rate belongs to no crystal of the chip, so the chip choice or its Baud entry is
      // questioned instead.
      return heard + ", but a boot loader answers at " + Rate(seen.answeredRate) +
             ", a rate no crystal of " + seen.chip + " uses: is " + seen.chip +
             " the chip on the board, and its Baud setting in CHIPDEF.INI right?";
    case Seen::OtherLoader:
      // specialLoader selects which handshake the other chip's loader answered.
      return heard + ", but the boot loader of another chip answers (" +
             (seen.specialLoader ? "11H to a sync" : "'F' to 'V'") + " at " +
             Rate(seen.answeredRate) + "): is " + seen.chip + " the chip on the board?";
    // Already answered at the top. The break only completes the switch, and "heard" alone is
    // returned for values outside the enumerators.
    case Seen::RunningKernel:
      break;
  }
  return heard;
}

void WriterDialog::ReportNoContact(Outcome outcome, const NoContact& seen, DetailTexts details) {
  // The unmapped-port hint is fetched only when nothing at all came back.
  const std::string hint = seen.seen == NoContact::Seen::Nothing ? link.UnmappedPortHint() : "";
  const std::string text = NoContactText(seen, hint);
  // Any detail text already present is kept, and the explanation is added after " - ".
  details.detailText = details.detailText.empty() ? text : details.detailText + " - " + text;
  Report(outcome, std::move(details));
}

void WriterDialog::Report(Outcome outcome, DetailTexts detailTexts) {
  const ReportOf r = ReportFor(outcome);
  // The details are stored in the member before ReportMessage, which reads them for the timeout
  // hint, the composed text and the observer record.
  details = std::move(detailTexts);
  ReportMessage(r.id, r.severity, r.sound);
}

// The steps run in this order: add the hint, compose the text, write the result file, tell the
// observer, show the report, then handle link loss for severities 2 and 3. It always returns 0.
int WriterDialog::ReportMessage(int id, int severity, int sound) {
  // Nothing ever answered on a port nobody chose: most likely the wrong device.
  if (id == kMsgTimeout && details.detailText.empty() && !kernelLoaded)
    details.detailText = link.UnmappedPortHint();
  ReportRecord record;
  // The record is filled before the result file is written but handed over only after the write
  // has been attempted.
  if (onReport) record = {id, severity, MessageText(id), DetailLines(details)};
  const std::string text = ComposeReport(id, severity, batchMode(), details);
  // A result file that cannot be written must not hide the report from the user.
  WriteResultFile(id, text);
  if (onReport) onReport(record);

  // In batch mode nothing is shown here. With a progress window, the text replaces the window's
  // content and the call waits for its button; without one, a message box is used.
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

  // Severities 2 and 3 mean the board's state is no longer known. The user is told to redo from
  // the download, and the link is reset.
  if (severity == 2 || severity == 3) {
    const std::string redo = MessageText(kMsgRedoFromDownload);
    // Without a progress window the redo box appears even in batch mode. With a window in batch
    // mode, nothing further is shown.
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

// lastResult always keeps the text. In batch mode, a hex file warning is added to every report
// except complete success.
void WriterDialog::WriteResultFile(int id, const std::string& text) {
  lastResult = text;
  // An NG run from a file that may be cut short must say so, wherever it failed.
  if (batchMode() && id != kMsgEndedCompletely && !hexFileWarning.empty()) {
    // "NG...\n" becomes "NG...\n" + warning + "\n", and "abc" becomes "abc\n" + warning. An empty
    // text is replaced by the warning alone.
    const bool ended = !text.empty() && text.back() == '\n';
    lastResult = text + (ended || text.empty() ? "" : "\n") + hexFileWarning + (ended ? "\n" : "");
  }
  // errno is read right after the failed write, before the message box can change it. Outside
  // batch mode the failure passes silently here.
  if (!vexlor::WriteResultFile(programDir, id, lastResult, resultFileName) && batchMode()) {
    // The file keeps what it said (NG until this run has an outcome); whoever started the
    // run must learn why its outcome is missing there.
    const int error = errno;
    ui.MessageBox(SaveFailureText(programDir + resultFileName, ErrorText(error)), kReportCaption,
                  Buttons::Ok, Icon::Exclamation, Owner::Main);
  }
  // Id 0: a text of its own that ends a step in batch mode (a hex file error, a stop);
  // numbered reports are told by ReportMessage.
  if (id == 0 && onReport) {
    // Trailing CR and LF are stripped, so "Canceled\n" reaches the observer as "Canceled" with
    // severity 1.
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

// The old window is destroyed first. If the new one cannot be created, nullptr is returned and
// progress stays empty, so later reports fall back to message boxes.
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

// Each "&&" becomes "&". The search resumes one past the erased spot, so "&&&&" ends as "&&",
// exactly as the window would show it.
std::string WriterDialog::PhaseText(Phase phase, bool fullOperation) {
  std::string text = MessageText(PhaseMessage(phase));
  // The window shows a doubled ampersand as one; the model holds what is shown.
  for (size_t at = text.find("&&"); at != std::string::npos; at = text.find("&&", at + 1))
    text.erase(at, 1);
  return fullOperation ? "Full Operation - " + text : text;
}

// Only OK counts as a yes; Cancel or any other answer returns false.
bool WriterDialog::ConfirmReset() {
  return ui.MessageBox(kResetPrompt, kAppCaption, Buttons::OkCancel, Icon::Information,
                       Owner::Progress) == Answer::Ok;
}

bool WriterDialog::RetryDamagedBlock(uint32_t address) {
  // Sixty-four bytes is enough: the fixed words take 31 characters, plus at most 8 hex digits and
  // the terminator.
  char prompt[64];
  std::snprintf(prompt, sizeof prompt, "CRC error detected in 0x%X\nretry?", address);
  return ui.MessageBox(prompt, kCrcCaption, Buttons::YesNo, Icon::Question, Owner::Progress) ==
         Answer::Yes;
}

// With a window, the canceled text replaces its content and the call waits for OK.
void WriterDialog::ShowCanceled() {
  const std::string canceled = MessageText(kMsgCanceled);
  if (progress) {
    progress->SetText(canceled);
    progress->SetButtonLabel("OK");
    progress->WaitForButton();
  }
  // In batch mode the OK press cannot come and nothing else would record the stop.
  if (batchMode()) WriteResultFile(0, canceled + "\n");
}

void WriterDialog::DecodeFailed(const DecodeResult& result, const std::string& path) {
  hexFileWarning.clear();  // an earlier read's; the error names this read's own warnings
  ShowDecodeError(*this, result, path);
}

// The warnings are kept so that WriteResultFile can append them to a failing batch outcome.
void WriterDialog::HexFileRead(const DecodeResult& result, const std::string& path) {
  hexFileWarning = ShowDecodeWarnings(*this, result, path);
}

void WriterDialog::BinaryReadFailed(const BinaryReadResult& result, const std::string& path) {
  ShowBinaryReadError(*this, result, path);
}

void WriterDialog::OutputFailed(const OutputFile& file) { ReportOutputFailure(*this, file); }

void WriterDialog::ImageMemoryFailed() {
  ui.MessageBox("Memory Allocate Error.", kAppCaption, Buttons::Ok, Icon::None, Owner::Main);
}

// On success, kernelLoaded is set, which from then on stops ReportMessage from adding the port
// hint to a timeout. On failure, focus goes back to the chip list, the window is redrawn and the
// link is closed.
void WriterDialog::DownloadEnded(bool ok) {
  if (ok) {
    ApplyDownloadedEnabling();
    kernelLoaded = true;
  } else {
    ui.FocusChipList();
    ui.RefreshMainWindow();
    CloseLink();
  }
}

}  // namespace vexlor
