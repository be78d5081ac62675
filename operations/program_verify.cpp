// Program & Verify: the decoded image into the flash, block by block, each block checked
// by its CRC on the way and verified by the kernel after writing.
#include <cstring>
#include <vector>

#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "link/protocol.h"
#include "operations/operation_steps.h"
#include "platform/program_dir.h"

namespace vexlor {

namespace {

// The image bytes of flash addresses [address, address + n); 0xFF outside the image.
// Returns whether any byte differs from 0xFF.
bool FillFromImage(const WriterDialog& d, uint32_t address, uint8_t* out, size_t n) {
  std::memset(out, 0xFF, n);
  if (!d.image) return false;
  const uint32_t base = d.traits().fixedWindow ? kFixedWindowStart : d.deviceStart;
  bool data = false;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t index = address + static_cast<uint32_t>(i) - base;
    if (index >= d.image->bytes.size()) continue;
    out[i] = d.image->bytes[index];
    data = data || out[i] != 0xFF;
  }
  return data;
}

// One block: sent unless blank; repeats on a CRC retry. Ended after a failure.
BlockResult ProgramOne(WriterDialog& d, uint32_t address, std::vector<uint8_t>& frame,
                       uint32_t promptAddress, bool subtractOffset) {
  const size_t size = frame.size() - 2;
  for (;;) {
    if (d.progress->PollCancel()) return BlockResult::Stopped;
    if (!FillFromImage(d, address, frame.data(), size)) return BlockResult::Done;
    const uint16_t crc = BlockCrc(frame.data(), size);
    frame[size] = static_cast<uint8_t>(crc >> 8);
    frame[size + 1] = static_cast<uint8_t>(crc);
    switch (d.ProgramBlock(frame.data(), address, size, promptAddress, subtractOffset)) {
      case 0:
        return BlockResult::Done;
      case 2:
        return BlockResult::Stopped;
      case 4:
        continue;  // the user asked for the same block again
      default:
        return BlockResult::Ended;
    }
  }
}

}  // namespace

void WriterDialog::OnProgramVerify() {
  RunWithDecodedHexFile(*this, "Program", [this] { ProgramAndVerify(false); });
}

int WriterDialog::ProgramAndVerify(bool fullOperation) {
  const ChipTraits& t = traits();
  const uint32_t blockSize = static_cast<uint32_t>(t.blockSize);
  const FlashRange range = CommandRange(*this);

  // Nobody can press Cancel in batch mode.
  progress->SetStyle(batchMode() ? kStyleBar : (kStyleCancel | kStyleActive | kStyleBar), false,
                     "");
  progress->SetText(ProgressCaption(513, fullOperation));
  progress->SetRange(0, BlockCount(range.start, range.end, blockSize), 1, 0);

  std::vector<uint8_t> frame(blockSize + 2);
  const WalkResult walked = WalkBlocks(*this, blockSize, [&](uint32_t a, bool sectorMode) {
    return sectorMode ? ProgramOne(*this, a, frame, a - offset, true)
                      : ProgramOne(*this, a, frame, a, !t.fixedWindow);
  });
  if (walked == WalkResult::Ended) return 1;
  if (walked == WalkResult::Stopped) {
    StopWithCanceled(*this);
    return 1;
  }
  LogOperationTime(fullOperation ? LoggedOperation::Auto : LoggedOperation::Program);
  ReportMessage(fullOperation ? 306 : 303, 0, kEndSound);
  return 0;
}

}  // namespace vexlor
