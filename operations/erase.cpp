// Erase: through the running kernel, or for the chips that can do without one, through
// the boot loader's own burn-in erase.
#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "link/protocol.h"
#include "operations/operation_steps.h"

namespace vexlor {

namespace {
constexpr const char* kResetPrompt =
    "Please reset the microcontroller on userboard.\nThen push OK button.";

// Reads until an answer other than nothing or `busy` arrives, stepping the bar once a
// second up to `bar` steps; kEraseLinkLost when the link went, kEraseInternalTimeout
// after `longest` seconds.
int WaitEraseAnswer(WriterDialog& d, uint8_t busy, int bar, int longest) {
  const int64_t start = d.link.Seconds();
  int64_t shown = 0;
  // The bar fills in `bar` seconds but the limit is later: the seconds themselves say
  // the program is alive and how long it may still wait.
  d.progress->ShowWait(0, longest);
  for (;;) {
    const uint8_t b = ReadAnswerByte(d);
    const int64_t elapsed = d.link.ElapsedSeconds(start);
    if (elapsed != shown) {
      shown = elapsed;
      if (elapsed < bar) d.progress->Step();
      d.progress->ShowWait(static_cast<int>(elapsed), longest);
    }
    if (!d.link.IsOpen()) return kEraseLinkLost;
    // An answer that comes after the limit is still a time-out.
    if (elapsed > longest) return kEraseInternalTimeout;
    if (b != 0 && b != busy) return b;
  }
}

}  // namespace

void WriterDialog::OnErase() {
  startTime = clock.Now();
  ProgressDialog* p = NewProgress();
  if (!p) return;
  p->SetTitle("Erase");
  EraseFlash(false);
  DestroyProgress();
}

int WriterDialog::EraseFlash(bool fullOperation) {
  std::string text = ProgressCaption(510, fullOperation);
  progress->SetStyle(kStyleBar, false, "");
  progress->SetText(text);

  int answer;
  if (traits().eraseWithoutKernel && !kernelLoaded) {
    progress->SetText(text + "(burnin)");
    if (!EraseBurnIn(*this, deviceStart)) {
      CloseLink();
      return 1;
    }
    answer = kDone;
  } else {
    answer = EraseViaKernel(*this);
  }

  if (answer == kDone) {
    if (!fullOperation) {
      LogOperationTime(LoggedOperation::Erase);
      ReportMessage(301, 0, kEndSound);
    }
    return 0;
  }
  if (answer == kEraseLinkLost) return 1;
  if (answer == kTimedOut || answer == kEraseInternalTimeout) {
    ReportMessage(203, 3, kErrorSound);
  } else {
    details.detailText = Format("ERASE ERROR MCU : %02XH", answer & 0xFF);
    ReportMessage(answer == kFailed ? 219 : 212, 2, kErrorSound);
  }
  return 1;
}

int EraseViaKernel(WriterDialog& d) {
  const ChipTraits& t = d.traits();
  d.link.LineErrors();
  d.link.Purge(kPurgeTxClear | kPurgeRxClear);
  d.progress->SetStyle(kStyleBar, false, "");
  d.progress->SetRange(0, t.eraseBarLength, 1, 0);

  const FlashRange range = CommandRange(d);
  if (!SendRangeRequest(d, kCmdErase, range.start, range.end)) {
    // The link is gone after a failed write; its report stands, and the erase
    // reports the request that could not be sent.
    return 0x00;
  }
  const int answer = WaitEraseAnswer(d, kBusy, t.eraseBarLength, t.eraseLongestWait);
  if (answer == kDone) {
    d.progress->SetPos(t.eraseBarLength);
  } else if (answer != kEraseLinkLost && answer != kEraseInternalTimeout) {
    d.details.detailText = Format("ERASE ERROR MCU : %02XH", answer);
  }
  return answer;
}

bool EraseBurnIn(WriterDialog& d, uint32_t startAddress) {
  d.CloseLink();
  if (!d.OpenLink()) return false;
  if (d.ui.MessageBox(kResetPrompt, kAppCaption, Buttons::OkCancel, Icon::Information,
                      Owner::Progress) != Answer::Ok)
    return false;
  d.link.Purge(kPurgeTxClear | kPurgeRxClear);

  if (!d.link.WriteByte(kCmdSync)) return false;
  if (!d.WaitStatus(3, kCmdSync, kCmdBurnInErase)) return false;
  // The frame's status wait takes the command itself as its type: 219 on a wrong answer.
  if (d.SendLoaderFrame(kCmdBurnInErase, startAddress, 0x100000 - startAddress) != 0) return false;

  constexpr int kBar = 32;
  constexpr int kLongest = 90;
  d.progress->SetStyle(kStyleBar, false, "");
  d.progress->SetRange(0, kBar, 1, 0);
  const int answer = WaitEraseAnswer(d, 0x20, kBar, kLongest);
  if (answer == 0x21) {
    d.progress->SetPos(kBar);
    return true;
  }
  if (answer == kEraseLinkLost) return false;
  // Unlike a silent end, a time-out is told to the user, as the kernel erase does.
  if (answer == kEraseInternalTimeout) {
    d.ReportMessage(203, 1, kErrorSound);
    return false;
  }
  d.details.detailText = Format("MCU : %02XH", answer);
  d.ReportMessage(219, 1, kErrorSound);
  return false;
}

}  // namespace vexlor
