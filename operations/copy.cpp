// Copy: the flash read out block by block into an S-format or binary file.
#include "download/board_steps.h"
#include "hexfile/output_file.h"
#include "link/protocol.h"
#include "operations/commands.h"
#include "operations/operation_steps.h"

namespace vexlor {

namespace {

BlockResult CopyOne(Job& job, JobObserver& observer, OutputFile& out, uint32_t a,
                    uint32_t last) {
  ProgressDialog& p = *observer.progressDialog();
  if (p.PollCancel()) return BlockResult::Stopped;
  uint8_t data[kReadBlockSize];
  const ReadOutcome outcome = ReadBlock(job, observer, a, data);
  if (outcome == ReadOutcome::Stopped) return BlockResult::Stopped;
  if (outcome != ReadOutcome::Ok) {
    // A link that failed under the exchange has been reported (and closed) already.
    if (job.link().IsOpen())
      observer.Report(outcome == ReadOutcome::Timeout ? Outcome::KernelTimeout
                                                      : Outcome::ReadFailed);
    out.Abandon();
    return BlockResult::Ended;
  }
  // The block is read whole, but the file holds exactly the range: a window whose size
  // is not a multiple of the block must read back with the same window.
  const uint64_t left = uint64_t{last} - a + 1;
  const size_t length = left < kReadBlockSize ? static_cast<size_t>(left) : kReadBlockSize;
  switch (out.WriteBlock(a, data, length, [&p] { return p.PollCancel(); })) {
    case BlockWrite::Written:
      return BlockResult::Done;
    case BlockWrite::Cancelled:
      return BlockResult::Stopped;
    case BlockWrite::Failed:
      observer.OutputFailed(out);
      return BlockResult::Ended;
  }
  return BlockResult::Ended;
}

}  // namespace

bool CopyFlashToFile(Job& job, JobObserver& observer, const std::string& path) {
  ProgressDialog& p = *observer.progressDialog();
  const FlashRange range = CommandRange(job);
  job.link().LineErrors();
  p.SetStyle(kStyleCancel | kStyleActive | kStyleBar, true, "Copy");
  p.SetText(observer.PhaseText(Phase::Copying, false));
  p.SetRange(0, BlockCount(range.start, range.end, kReadBlockSize), 1, 0);

  // The file holds addresses as the chip's program sees them.
  OutputFile out;
  if (!out.Open(path, job.traits().fixedWindow ? 0 : job.window.offset) || !out.WriteHeader()) {
    observer.OutputFailed(out);
    return false;
  }

  const WalkResult walked =
      WalkBlocksWithin(job, p, kReadBlockSize, [&](uint32_t a, bool, uint32_t last) {
        return CopyOne(job, observer, out, a, last);
      });
  if (walked == WalkResult::Ended) return false;
  if (walked == WalkResult::Stopped) {
    out.Abandon();
    StopWithCanceled(job, observer);
    return false;
  }
  observer.Finished(LoggedOperation::Copy);
  if (!out.Finish()) {
    observer.OutputFailed(out);
    return false;
  }
  observer.Report(Outcome::Copied);
  return true;
}

}  // namespace vexlor
