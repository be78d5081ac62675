// Read & Compare: the flash read back in 512-byte blocks and compared word by word with
// the decoded hex file; the first difference ends the command.
#include <cstring>

#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "link/protocol.h"
#include "operations/operation_steps.h"
#include "platform/program_dir.h"

namespace vexlor {

namespace {

uint32_t ImageWord(const WriterDialog& d, uint32_t address) {
  const uint32_t base = d.traits().fixedWindow ? kFixedWindowStart : d.deviceStart;
  uint32_t word = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t index = address + i - base;
    const uint8_t b =
        (d.image && index < d.image->bytes.size()) ? d.image->bytes[index] : uint8_t{0xFF};
    word = (word << 8) | b;
  }
  return word;
}

// Reports a failed read the way this command classifies it.
void ReportReadFailure(WriterDialog& d, ReadOutcome outcome) {
  // A link that failed under the exchange has been reported (and closed) already.
  if (!d.link.IsOpen()) return;
  switch (outcome) {
    case ReadOutcome::WriteFailed:
      d.ReportMessage(216, 3, kErrorSound);
      break;
    case ReadOutcome::Timeout:
      d.ReportMessage(203, 3, kErrorSound);
      break;
    case ReadOutcome::BadStatus:
      d.ReportMessage(213, 3, kErrorSound);
      break;
    case ReadOutcome::ReadFailed:
      d.ReportMessage(218, 2, kErrorSound);
      break;
    case ReadOutcome::LineErrorLimit:  // a port that never stops flagging errors
      d.ReportMessage(213, 3, kErrorSound);
      break;
    default:
      break;
  }
}

BlockResult CompareOne(WriterDialog& d, uint32_t a, bool sectorMode) {
  if (d.progress->PollCancel()) return BlockResult::Stopped;
  uint8_t data[kReadBlockSize];
  const ReadOutcome outcome = d.ReadBlock(a, data);
  if (outcome == ReadOutcome::Stopped) return BlockResult::Stopped;
  if (outcome != ReadOutcome::Ok) {
    ReportReadFailure(d, outcome);
    return BlockResult::Ended;
  }
  const ChipTraits& t = d.traits();
  for (uint32_t j = 0; j < kReadBlockSize; j += 4) {
    const uint32_t flashWord = (uint32_t{data[j]} << 24) | (uint32_t{data[j + 1]} << 16) |
                               (uint32_t{data[j + 2]} << 8) | data[j + 3];
    const uint32_t hexWord = ImageWord(d, a + j);
    if (flashWord == hexWord) continue;
    // Only the chip's own reserved words; with an offset the window lies elsewhere and
    // every word of it counts.
    if (!sectorMode && t.reservedTop && a + j >= kReservedTopStart && a + j <= kReservedTopEnd)
      continue;
    const uint32_t shown = (!sectorMode && t.fixedWindow) ? a + j : a + j - d.offset;
    d.details.errorAddressText = Format("0x%08X", shown);
    d.details.flashText = Format("0x%08X", flashWord);
    d.details.hexFileText = Format("0x%08X", hexWord);
    d.ReportMessage(566, 0, kErrorSound);
    return BlockResult::Ended;
  }
  return BlockResult::Done;
}

}  // namespace

void WriterDialog::OnReadCompare() {
  RunWithDecodedHexFile(*this, "Read & Compare", [this] { ReadAndCompare(); });
}

void WriterDialog::ReadAndCompare() {
  link.LineErrors();
  const FlashRange range = CommandRange(*this);
  progress->SetStyle(kStyleCancel | kStyleActive | kStyleBar, false, "");
  progress->SetText(ProgressCaption(514, false));
  progress->SetRange(0, BlockCount(range.start, range.end, kReadBlockSize), 1, 0);

  const WalkResult walked = WalkBlocks(*this, kReadBlockSize, [this](uint32_t a, bool sectorMode) {
    return CompareOne(*this, a, sectorMode);
  });
  if (walked == WalkResult::Ended) return;
  if (walked == WalkResult::Stopped) {
    StopWithCanceled(*this);
    return;
  }
  progress->SetPos(static_cast<int>(flashSize / kReadBlockSize));
  LogOperationTime(LoggedOperation::Read);
  ReportMessage(305, 0, kEndSound);
}

}  // namespace vexlor
