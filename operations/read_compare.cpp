// Read & Compare: the flash read back in 512-byte blocks and compared word by word with
// the decoded hex file; the first difference ends the command.
#include "download/board_steps.h"
#include "link/protocol.h"
#include "operations/commands.h"
#include "operations/operation_steps.h"

namespace vexlor {

namespace {

uint32_t ImageWord(const Job& job, uint32_t address) {
  const uint32_t base = job.traits().fixedWindow ? kFixedWindowStart : job.window.deviceStart;
  uint32_t word = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t index = address + i - base;
    const uint8_t b =
        (job.image && index < job.image->bytes.size()) ? job.image->bytes[index] : uint8_t{0xFF};
    word = (word << 8) | b;
  }
  return word;
}

// Reports a failed read the way this command classifies it.
void ReportReadFailure(Job& job, JobObserver& observer, ReadOutcome outcome) {
  // A link that failed under the exchange has been reported (and closed) already.
  if (!job.link().IsOpen()) return;
  switch (outcome) {
    case ReadOutcome::WriteFailed:
      observer.Report(Outcome::LinkWriteFailed);
      break;
    case ReadOutcome::Timeout:
      observer.Report(Outcome::KernelTimeout);
      break;
    case ReadOutcome::BadStatus:
    case ReadOutcome::LineErrorLimit:  // a port that never stops flagging errors
      observer.Report(Outcome::ReadFailed);
      break;
    case ReadOutcome::ReadFailed:
      observer.Report(Outcome::LinkReadFailed);
      break;
    default:
      break;
  }
}

BlockResult CompareOne(Job& job, JobObserver& observer, uint32_t a, bool sectorMode) {
  if (observer.progressDialog()->PollCancel()) return BlockResult::Stopped;
  uint8_t data[kReadBlockSize];
  const ReadOutcome outcome = ReadBlock(job, observer, a, data);
  if (outcome == ReadOutcome::Stopped) return BlockResult::Stopped;
  if (outcome != ReadOutcome::Ok) {
    ReportReadFailure(job, observer, outcome);
    return BlockResult::Ended;
  }
  const ChipTraits& t = job.traits();
  for (uint32_t j = 0; j < kReadBlockSize; j += 4) {
    const uint32_t flashWord = (uint32_t{data[j]} << 24) | (uint32_t{data[j + 1]} << 16) |
                               (uint32_t{data[j + 2]} << 8) | data[j + 3];
    const uint32_t hexWord = ImageWord(job, a + j);
    if (flashWord == hexWord) continue;
    // Only the chip's own reserved words; with an offset the window lies elsewhere and
    // every word of it counts.
    if (!sectorMode && t.reservedTop && a + j >= kReservedTopStart && a + j <= kReservedTopEnd)
      continue;
    const uint32_t shown = (!sectorMode && t.fixedWindow) ? a + j : a + j - job.window.offset;
    DetailTexts details;
    details.errorAddressText = Format("0x%08X", shown);
    details.flashText = Format("0x%08X", flashWord);
    details.hexFileText = Format("0x%08X", hexWord);
    observer.Report(Outcome::Different, details);
    return BlockResult::Ended;
  }
  return BlockResult::Done;
}

}  // namespace

bool ReadAndCompare(Job& job, JobObserver& observer) {
  ProgressDialog& p = *observer.progressDialog();
  job.link().LineErrors();
  const FlashRange range = CommandRange(job);
  p.SetStyle(kStyleCancel | kStyleActive | kStyleBar, false, "");
  p.SetText(observer.PhaseText(Phase::ReadingComparing, false));
  p.SetRange(0, BlockCount(range.start, range.end, kReadBlockSize), 1, 0);

  const WalkResult walked = WalkBlocks(job, p, kReadBlockSize, [&](uint32_t a, bool sectorMode) {
    return CompareOne(job, observer, a, sectorMode);
  });
  if (walked == WalkResult::Ended) return false;
  if (walked == WalkResult::Stopped) {
    StopWithCanceled(job, observer);
    return false;
  }
  p.SetPos(static_cast<int>(job.window.flashSize / kReadBlockSize));
  observer.Finished(LoggedOperation::Read);
  observer.Report(Outcome::Identical);
  return true;
}

}  // namespace vexlor
