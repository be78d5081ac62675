#include "operations/operation_steps.h"

#include "platform/program_dir.h"

#include "app/writer_dialog.h"
#include "feedback/messages.h"
#include "link/protocol.h"

namespace vexlor {

std::string ProgressCaption(int id, bool fullOperation) {
  std::string text = MessageText(id);
  // The window shows a doubled ampersand as one; the model holds what is shown.
  for (size_t at = text.find("&&"); at != std::string::npos; at = text.find("&&", at + 1))
    text.erase(at, 1);
  return fullOperation ? "Full Operation - " + text : text;
}

FlashRange CommandRange(const WriterDialog& dialog) {
  if (dialog.traits().fixedWindow) return {kFixedWindowStart, kFixedWindowEnd, false};
  return {dialog.deviceStart, dialog.deviceEnd,
          dialog.flashSize == 0 || dialog.deviceEnd < dialog.deviceStart};
}

int BlockCount(uint32_t start, uint32_t end, uint32_t blockSize) {
  if (end < start || blockSize == 0) return 0;
  return static_cast<int>((uint64_t{end} - start) / blockSize + 1);
}

bool SectorMode(const WriterDialog& dialog) {
  return dialog.sectorSelect != 0 && !dialog.traits().fixedWindow;
}

WalkResult WalkBlocks(WriterDialog& dialog, uint32_t blockSize,
                      const std::function<BlockResult(uint32_t address, bool sectorMode)>& visit) {
  return WalkBlocksWithin(dialog, blockSize,
                          [&visit](uint32_t a, bool sectorMode, uint32_t) { return visit(a, sectorMode); });
}

WalkResult WalkBlocksWithin(
    WriterDialog& dialog, uint32_t blockSize,
    const std::function<BlockResult(uint32_t address, bool sectorMode, uint32_t last)>& visit) {
  ProgressDialog& progress = *dialog.progress;
  // The blocks of [start, end]; sector -1 is the whole range.
  const auto walk = [&](uint32_t start, uint32_t end, int sector) {
    for (uint64_t next = start; next <= end; next += blockSize) {
      const BlockResult r = visit(static_cast<uint32_t>(next), sector >= 0, end);
      if (r == BlockResult::Ended) return WalkResult::Ended;
      if (r == BlockResult::Stopped) return WalkResult::Stopped;
      if (sector >= 0)
        progress.StepSector(sector);
      else
        progress.Step();
    }
    return WalkResult::Completed;
  };
  if (!SectorMode(dialog)) {
    const FlashRange range = CommandRange(dialog);
    progress.SetUnitBytes(static_cast<int>(blockSize));
    return range.empty ? WalkResult::Completed : walk(range.start, range.end, -1);
  }
  for (int i = 0; i < dialog.traits().sectorCount; ++i) {
    const SectorRecord& sector = dialog.sectorTable.sectors[i];
    if (sector.enabled != 1) continue;
    const uint32_t s = sector.startAddress + dialog.offset;
    const uint32_t e = sector.endAddress + dialog.offset;
    progress.SetRange(0, BlockCount(s, e, blockSize), 1, 0);
    progress.SetUnitBytes(static_cast<int>(blockSize));
    const WalkResult r = walk(s, e, i);
    if (r != WalkResult::Completed) return r;
  }
  return WalkResult::Completed;
}

void StopWithCanceled(WriterDialog& dialog) {
  const std::string canceled = MessageText(560);
  if (dialog.progress) {
    dialog.progress->SetText(canceled);
    dialog.progress->SetButtonLabel("OK");
    dialog.progress->WaitForButton();
  }
  dialog.link.Purge(kPurgeTxClear | kPurgeRxClear);
  // In batch mode the OK press cannot come and nothing else would record the stop.
  if (dialog.batchMode()) dialog.WriteResultFile(0, canceled + "\n");
}

bool SendRangeRequest(WriterDialog& dialog, uint8_t command, uint32_t start, uint32_t end) {
  uint8_t bytes[9];
  bytes[0] = command;
  PutLittleEndian(bytes + 1, start);
  PutLittleEndian(bytes + 5, end);
  for (uint8_t b : bytes)
    if (!dialog.link.WriteByte(b)) return false;
  // The answer's wait starts once the table (up to 3,601 bytes) is on the wire.
  return dialog.SendSectorTable() == 0 && dialog.link.Drain();
}

uint8_t ReadAnswerByte(WriterDialog& dialog) {
  SerialLink& link = dialog.link;
  const uint32_t t0 = link.TickMs();
  const uint8_t b = link.ReadByte();
  // A read that comes back empty at once (a device that has gone) must not turn the
  // wait into a busy loop.
  if (b == 0 && link.ElapsedMilliseconds(t0) < 10) dialog.clock.SleepMs(20);
  return b;
}

void RunWithDecodedHexFile(WriterDialog& d, const char* title, const std::function<void()>& run) {
  d.startTime = d.clock.Now();
  if (!d.traits().fixedWindow && !FileExists(d.hexFilePath)) {
    d.ReportMessage(401, 1, kErrorSound);
    return;
  }
  ProgressDialog* p = d.NewProgress();
  if (!p) return;
  p->SetTitle(title);
  if (d.DecodeHexFile(false)) run();
  d.DestroyProgress();
}

}  // namespace vexlor
