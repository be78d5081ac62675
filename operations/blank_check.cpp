// Blank check and the short blank check of Full Operation.
#include "download/board_steps.h"
#include "link/protocol.h"
#include "operations/commands.h"
#include "operations/operation_steps.h"

namespace vexlor {

namespace {

// Reads until an answer other than busy arrives; a link lost under the wait is reported.
Reply WaitKernelAnswer(Job& job, JobObserver& observer, int limit) {
  const Reply r = job.board.WaitAnswer(kBusy, limit);
  if (r.fault == Fault::ReadFailed) observer.Report(Outcome::LinkReadFailed);
  return r;
}

}  // namespace

BlankResult BlankCheck(Job& job, JobObserver& observer, bool fullOperation) {
  ProgressDialog& p = *observer.progressDialog();
  p.SetText(observer.PhaseText(Phase::BlankChecking, fullOperation));
  p.SetStyle(kStyleBar, false, "");
  p.SetRange(0, 3, 1, 0);

  const FlashRange range = CommandRange(job);
  if (!SendRangeRequest(job, observer, kCmdBlankCheck, range.start, range.end))
    return BlankResult::Failed;

  const Reply r = WaitKernelAnswer(job, observer, 60);
  if (r.fault == Fault::ReadFailed) return BlankResult::Failed;
  if (r.fault == Fault::Timeout) {
    observer.Report(Outcome::KernelTimeout);
    return BlankResult::TimedOut;
  }
  if (r.answer == kDone) {
    p.SetPos(3);
    // As after an erase: a stop asked for during the check is taken now, not as success.
    if (p.PollCancel()) {
      StopWithCanceled(job, observer);
      return BlankResult::Failed;
    }
    if (!fullOperation) {
      observer.Finished(LoggedOperation::Blank);
      observer.Report(Outcome::Blank);
    }
    return BlankResult::Blank;
  }
  if (r.answer == kFailed) {
    uint8_t addr[4], data[4], tail[1];
    job.board.ReadBytes(addr, 4);
    uint32_t address = (uint32_t{addr[0]} << 24) | (uint32_t{addr[1]} << 16) |
                       (uint32_t{addr[2]} << 8) | addr[3];
    if (!job.traits().fixedWindow) address -= job.window.offset;
    DetailTexts details;
    details.errorAddressText = Format("0x%08X", address);
    job.board.ReadBytes(data, 4);
    details.flashText = Format("0x%02X%02X%02X%02X", data[0], data[1], data[2], data[3]);
    job.board.ReadBytes(tail, 1);
    observer.Report(fullOperation ? Outcome::NotBlankInFullOperation : Outcome::NotBlank, details);
    return BlankResult::Failed;
  }
  observer.Report(Outcome::CommunicationError);
  return BlankResult::Failed;
}

namespace {

// One short blank-check request over [start, end] and its answer.
QuickBlank QuickBlankRequest(Job& job, JobObserver& observer, uint32_t start, uint32_t end) {
  if (!SendRangeRequest(job, observer, kCmdBlankCheck, start, end)) return QuickBlank::Failed;

  const Reply r = WaitKernelAnswer(job, observer, 10);
  if (r.fault == Fault::ReadFailed) return QuickBlank::Failed;
  if (r.fault == Fault::Timeout) {
    observer.Report(Outcome::KernelTimeout);
    return QuickBlank::Failed;
  }
  if (r.answer == kDone) return QuickBlank::Blank;
  if (r.answer == kFailed) {
    // The details of a not-blank answer are not needed: the erase follows.
    SerialLink& link = job.link();
    for (int i = 0; i < 8; ++i) {
      uint8_t b;
      size_t got = 0;
      if (!link.ReadBlock(&b, 1, &got)) break;
    }
    uint8_t last;
    size_t got = 0;
    link.ReadBlock(&last, 1, &got);
    return QuickBlank::NotBlank;
  }
  // An answer the kernel should never give ends the run: say which, or the run would end
  // with no reason at all.
  observer.Report(Outcome::CommunicationError,
                  {Format("BLANK CHECK ERROR MCU : %02XH", r.answer), "", "", ""});
  return QuickBlank::Failed;
}

}  // namespace

QuickBlank QuickBlankCheck(Job& job, JobObserver& observer) {
  const FlashRange range = CommandRange(job);
  if (!job.traits().fixedWindow) return QuickBlankRequest(job, observer, range.start, range.end);
  // The first-stage kernel's quick check stops short of the window's end; the rest of the
  // window is checked on its own, or data left there would survive a run that skips the
  // erase and programs only the blocks the file fills.
  const QuickBlank head = QuickBlankRequest(job, observer, range.start, kFixedQuickBlankEnd);
  if (head != QuickBlank::Blank) return head;
  return QuickBlankRequest(job, observer, kFixedQuickBlankEnd + 1, range.end);
}

}  // namespace vexlor
