// Erase: through the running kernel, or for the chips that can do without one, through
// the boot loader's own burn-in erase.
#include "download/board_steps.h"
#include "link/protocol.h"
#include "operations/commands.h"
#include "operations/operation_steps.h"

namespace vexlor {

namespace {

// Reads until an answer other than nothing or `busy` arrives, stepping the bar once a
// second up to `bar` steps; a link lost under the wait is reported.
Reply WaitEraseAnswer(Job& job, JobObserver& observer, uint8_t busy, int bar, int longest) {
  ProgressDialog& p = *observer.progressDialog();
  // The bar fills in `bar` seconds but the limit is later: the seconds themselves say
  // the program is alive and how long it may still wait.
  p.ShowWait(0, longest);
  const Reply r = job.board.WaitAnswer(busy, longest, [&](int seconds) {
    if (seconds < bar) p.Step();
    p.ShowWait(seconds, longest);
  });
  if (r.fault == Fault::ReadFailed) observer.Report(Outcome::LinkReadFailed);
  return r;
}

// The kernel erase request and its wait. A request that could not be sent comes back
// as a write failure.
Reply EraseViaKernel(Job& job, JobObserver& observer) {
  const ChipTraits& t = job.traits();
  ProgressDialog& p = *observer.progressDialog();
  job.link().LineErrors();
  job.link().Purge(kPurgeTxClear | kPurgeRxClear);
  p.SetStyle(kStyleBar, false, "");
  p.SetRange(0, t.eraseBarLength, 1, 0);

  const FlashRange range = CommandRange(job);
  if (!SendRangeRequest(job, observer, kCmdErase, range.start, range.end))
    return {Fault::WriteFailed};
  const Reply r = WaitEraseAnswer(job, observer, kBusy, t.eraseBarLength, t.eraseLongestWait);
  if (r.ok() && r.answer == kDone) p.SetPos(t.eraseBarLength);
  return r;
}

// The boot loader's own erase (no kernel); true when it ended with the done answer.
bool EraseBurnIn(Job& job, JobObserver& observer, uint32_t startAddress) {
  job.link().CloseLink();
  if (!OpenLink(job, observer)) return false;
  if (!observer.ConfirmReset()) return false;
  job.link().Purge(kPurgeTxClear | kPurgeRxClear);

  if (!WriteByte(job, observer, kCmdSync)) return false;
  if (!AwaitStatus(job, observer, 3, kCmdSync, kCmdBurnInErase)) return false;
  // The frame's status wait takes the command itself as its type: a wrong answer is the
  // burn-in erase's.
  if (!SendLoaderFrame(job, observer, kCmdBurnInErase, startAddress, 0x100000 - startAddress))
    return false;

  constexpr int kBar = 32;
  constexpr int kLongest = 90;
  ProgressDialog& p = *observer.progressDialog();
  p.SetStyle(kStyleBar, false, "");
  p.SetRange(0, kBar, 1, 0);
  const Reply r = WaitEraseAnswer(job, observer, 0x20, kBar, kLongest);
  if (r.ok() && r.answer == 0x21) {
    p.SetPos(kBar);
    return true;
  }
  if (r.fault == Fault::ReadFailed) return false;
  // Unlike a silent end, a time-out is told to the user, as the kernel erase does.
  if (r.fault == Fault::Timeout) {
    observer.Report(Outcome::BurnInTimeout);
    return false;
  }
  observer.Report(Outcome::BurnInWrongAnswer, {Format("MCU : %02XH", r.answer), "", "", ""});
  return false;
}

}  // namespace

bool Erase(Job& job, JobObserver& observer, bool fullOperation) {
  ProgressDialog& p = *observer.progressDialog();
  const std::string text = observer.PhaseText(Phase::Erasing, fullOperation);
  p.SetStyle(kStyleBar, false, "");
  p.SetText(text);

  Reply r{Fault::None, kDone};
  if (job.traits().eraseWithoutKernel && !job.kernelLoaded) {
    p.SetText(text + "(burnin)");
    if (!EraseBurnIn(job, observer, job.window.deviceStart)) {
      job.link().CloseLink();
      return false;
    }
  } else {
    r = EraseViaKernel(job, observer);
  }

  if (r.ok() && r.answer == kDone) {
    // An erase cannot be cut short without leaving the flash in no known state; a stop
    // asked for while it ran is taken here, with the flash blank, instead of its success.
    if (p.PollCancel()) {
      StopWithCanceled(job, observer);
      return false;
    }
    if (!fullOperation) {
      observer.Finished(LoggedOperation::Erase);
      observer.Report(Outcome::Erased);
    }
    return true;
  }
  if (r.fault == Fault::ReadFailed) return false;
  // Our own time-out has no answer to show; the kernel's time-out answer is shown.
  if (r.fault == Fault::Timeout) {
    observer.Report(Outcome::KernelTimeout);
    return false;
  }
  if (r.ok() && r.answer == kTimedOut) {
    observer.Report(Outcome::KernelTimeout,
                    {Format("ERASE ERROR MCU : %02XH", r.answer), "", "", ""});
    return false;
  }
  // A request that could not be sent has been reported; the erase reports it too, as
  // an answer of 00, which no board sent: say what really happened.
  const uint8_t answer = r.ok() ? r.answer : 0x00;
  std::string detail = Format("ERASE ERROR MCU : %02XH", answer);
  if (r.fault == Fault::WriteFailed)
    detail += " - the erase request could not be sent: the line to " + job.link().devicePath() +
              " is closed or gone (board power, cable, adapter). "
              "Check the connection, then start again from Download.";
  observer.Report(answer == kFailed ? Outcome::EraseFailed : Outcome::CommunicationError,
                  {detail, "", "", ""});
  return false;
}

}  // namespace vexlor
