// Copy: the flash read out block by block into an S-format or binary file.
#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "hexfile/hexfile_report.h"
#include "hexfile/output_file.h"
#include "link/protocol.h"
#include "operations/operation_steps.h"

namespace vexlor {

namespace {

constexpr const char* kCopyFilter =
    "S format files (*.mhx;*.cnv;*.ahx)|*.mhx;*.cnv;*.ahx|bin files(*.bin)|*.bin|all files "
    "(*.*)|*.*||";

BlockResult CopyOne(WriterDialog& d, OutputFile& out, uint32_t a, uint32_t last) {
  if (d.progress->PollCancel()) return BlockResult::Stopped;
  uint8_t data[kReadBlockSize];
  const ReadOutcome outcome = d.ReadBlock(a, data);
  if (outcome == ReadOutcome::Stopped) return BlockResult::Stopped;
  if (outcome != ReadOutcome::Ok) {
    // A link that failed under the exchange has been reported (and closed) already.
    if (d.link.IsOpen())
      d.ReportMessage(outcome == ReadOutcome::Timeout ? 203 : 213, 3, kErrorSound);
    out.Abandon();
    return BlockResult::Ended;
  }
  // The block is read whole, but the file holds exactly the range: a window whose size
  // is not a multiple of the block must read back with the same window.
  const uint64_t left = uint64_t{last} - a + 1;
  const size_t length = left < kReadBlockSize ? static_cast<size_t>(left) : kReadBlockSize;
  switch (out.WriteBlock(a, data, length, [&d] { return d.progress->PollCancel(); })) {
    case BlockWrite::Written:
      return BlockResult::Done;
    case BlockWrite::Cancelled:
      return BlockResult::Stopped;
    case BlockWrite::Failed:
      ReportOutputFailure(d, out);
      return BlockResult::Ended;
  }
  return BlockResult::Ended;
}

// The name proposed for the dump: beside the hex file, named after it ("sample.mhx" ->
// "sample_read.mhx"), never the hex file itself, which one Enter would overwrite.
std::string ReadBackName(const std::string& hexPath) {
  const size_t slash = hexPath.rfind('/');
  std::string name = slash == std::string::npos ? hexPath : hexPath.substr(slash + 1);
  std::string extension = ".mhx";
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    extension = name.substr(dot);
    name.erase(dot);
  }
  return (name.empty() ? std::string("flash") : name) + "_read" + extension;
}

}  // namespace

void WriterDialog::OnCopy() {
  CopyFlashToFile();
  DestroyProgress();
}

void WriterDialog::CopyFlashToFile() {
  const FlashRange range = CommandRange(*this);
  FileRequest request;
  request.save = true;
  request.filter = kCopyFilter;
  request.defaultExtension = "mhx";
  const size_t slash = hexFilePath.rfind('/');
  request.initialPath = slash == std::string::npos ? "" : hexFilePath.substr(0, slash + 1);
  request.initialName = ReadBackName(hexFilePath);
  request.promptOverwrite = true;
  const std::optional<std::string> chosen = ui.ChooseFile(request);
  if (!chosen) return;

  ProgressDialog* p = NewProgress();
  if (!p) return;
  link.LineErrors();
  p->SetStyle(kStyleCancel | kStyleActive | kStyleBar, true, "Copy");
  p->SetText(ProgressCaption(517, false));
  p->SetRange(0, BlockCount(range.start, range.end, kReadBlockSize), 1, 0);
  startTime = clock.Now();

  // The file holds addresses as the chip's program sees them.
  OutputFile out;
  if (!out.Open(*chosen, traits().fixedWindow ? 0 : offset) || !out.WriteHeader()) {
    ReportOutputFailure(*this, out);
    return;
  }

  const WalkResult walked = WalkBlocksWithin(
      *this, kReadBlockSize, [&](uint32_t a, bool, uint32_t last) { return CopyOne(*this, out, a, last); });
  if (walked == WalkResult::Ended) return;
  if (walked == WalkResult::Stopped) {
    out.Abandon();
    StopWithCanceled(*this);
    return;
  }
  LogOperationTime(LoggedOperation::Copy);
  if (!out.Finish()) {
    ReportOutputFailure(*this, out);
    return;
  }
  ReportMessage(308, 0, kEndSound);
}

}  // namespace vexlor
