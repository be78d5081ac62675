// Program & Verify: the decoded image into the flash, block by block, each block checked
// by its CRC on the way and verified by the kernel after writing.
#include <cstring>
#include <vector>

#include "download/board_steps.h"
#include "link/protocol.h"
#include "operations/commands.h"
#include "operations/operation_steps.h"

namespace vexlor {

namespace {

// The image bytes of flash addresses [address, address + n); 0xFF outside the image.
// Returns whether any byte differs from 0xFF.
bool FillFromImage(const Job& job, uint32_t address, uint8_t* out, size_t n) {
  std::memset(out, 0xFF, n);
  if (!job.image) return false;
  const uint32_t base = job.traits().fixedWindow ? kFixedWindowStart : job.window.deviceStart;
  bool data = false;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t index = address + static_cast<uint32_t>(i) - base;
    if (index >= job.image->bytes.size()) continue;
    out[i] = job.image->bytes[index];
    data = data || out[i] != 0xFF;
  }
  return data;
}

// One block: sent unless blank; repeats on a CRC retry. Ended after a failure.
BlockResult ProgramOne(Job& job, JobObserver& observer, uint32_t address,
                       std::vector<uint8_t>& frame, uint32_t promptAddress, bool subtractOffset) {
  const size_t size = frame.size() - 2;
  for (;;) {
    if (observer.progressDialog()->PollCancel()) return BlockResult::Stopped;
    if (!FillFromImage(job, address, frame.data(), size)) return BlockResult::Skipped;
    const uint16_t crc = BlockCrc(frame.data(), size);
    frame[size] = static_cast<uint8_t>(crc >> 8);
    frame[size + 1] = static_cast<uint8_t>(crc);
    switch (ProgramBlock(job, observer, frame.data(), address, size, promptAddress,
                         subtractOffset)) {
      case BlockSent::Accepted:
        return BlockResult::Done;
      case BlockSent::Stopped:
        return BlockResult::Stopped;
      case BlockSent::SendAgain:
        continue;  // the user asked for the same block again
      case BlockSent::Failed:
        return BlockResult::Ended;
    }
  }
}

}  // namespace

bool ProgramAndVerify(Job& job, JobObserver& observer, bool fullOperation) {
  const ChipTraits& t = job.traits();
  ProgressDialog& p = *observer.progressDialog();
  const uint32_t blockSize = static_cast<uint32_t>(t.blockSize);
  const FlashRange range = CommandRange(job);

  // Nobody can press Cancel in an unattended run.
  p.SetStyle(observer.unattended() ? kStyleBar : (kStyleCancel | kStyleActive | kStyleBar),
             false, "");
  p.SetText(observer.PhaseText(Phase::Programming, fullOperation));
  p.SetRange(0, BlockCount(range.start, range.end, blockSize), 1, 0);

  const uint32_t offset = job.window.offset;
  std::vector<uint8_t> frame(blockSize + 2);
  // Blank blocks are passed over in no time: only the blocks with data measure the speed
  // and the time left.
  const int64_t toSend = CountBlocks(
      job, blockSize, [&](uint32_t a) { return FillFromImage(job, a, frame.data(), blockSize); });
  const WalkResult walked = WalkBlocks(
      job, p, blockSize,
      [&](uint32_t a, bool sectorMode) {
        return sectorMode ? ProgramOne(job, observer, a, frame, a - offset, true)
                          : ProgramOne(job, observer, a, frame, a, !t.fixedWindow);
      },
      toSend);
  if (walked == WalkResult::Ended) return false;
  if (walked == WalkResult::Stopped) {
    StopWithCanceled(job, observer);
    return false;
  }
  observer.Finished(fullOperation ? LoggedOperation::Auto : LoggedOperation::Program);
  observer.Report(fullOperation ? Outcome::AllDone : Outcome::Programmed);
  return true;
}

}  // namespace vexlor
