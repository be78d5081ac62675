/*
 * Holds the pieces every flash command shares: the address range a command covers, counting and
 * walking its blocks, and sending range and sector-table requests. Outside sector mode, counting
 * and walking both use CommandRange. In sector mode both loop over the enabled sectors, adding the
 * window offset, so a count always matches the walk. WalkBlocks wraps a two-argument visitor for
 * WalkBlocksWithin. The send functions give the board the same sector mode and offset, and report
 * a failed write through the observer.
 */
#include "operations/operation_steps.h"

#include "link/protocol.h"

namespace vexlor {

FlashRange CommandRange(const Job& job) {
  // The fixed window is never empty. A device window is empty when it has no flash size or its end
  // lies before its start.
  if (job.traits().fixedWindow) return {kFixedWindowStart, kFixedWindowEnd, false};
  const FlashWindow& w = job.window;
  return {w.deviceStart, w.deviceEnd, w.flashSize == 0 || w.deviceEnd < w.deviceStart};
}

int BlockCount(uint32_t start, uint32_t end, uint32_t blockSize) {
  if (end < start || blockSize == 0) return 0;
  // Example: start 0x1000, end 0x2000, block 0x200 gives 0x1000 / 0x200 + 1 = 9, so the block
  // starting at the end address counts. The 64-bit difference keeps a full 32-bit span from
  // overflowing.
  return static_cast<int>((uint64_t{end} - start) / blockSize + 1);
}

bool SectorMode(const Job& job) {
  return job.window.sectorSelect != 0 && !job.traits().fixedWindow;
}

WalkResult WalkBlocks(Job& job, ProgressDialog& progress, uint32_t blockSize,
                      const std::function<BlockResult(uint32_t address, bool sectorMode)>& visit,
                      int64_t blocksToMove) {
  return WalkBlocksWithin(
      job, progress, blockSize,
      [&visit](uint32_t a, bool sectorMode, uint32_t) { return visit(a, sectorMode); },
      blocksToMove);
}

int64_t CountBlocks(const Job& job, uint32_t blockSize,
                    const std::function<bool(uint32_t address)>& counts) {
  int64_t n = 0;
  const auto range = [&](uint32_t start, uint32_t end) {
    // next is 64-bit, so stepping past 0xFFFFFFFF ends the loop instead of wrapping back to zero.
    for (uint64_t next = start; next <= end; next += blockSize)
      if (counts(static_cast<uint32_t>(next))) ++n;
  };
  if (!SectorMode(job)) {
    const FlashRange r = CommandRange(job);
    if (!r.empty) range(r.start, r.end);
    return n;
  }
  for (int i = 0; i < job.traits().sectorCount; ++i) {
    const SectorRecord& sector = job.sectors.sectors[i];
    if (sector.enabled == 1)
      range(sector.startAddress + job.window.offset, sector.endAddress + job.window.offset);
  }
  return n;
}

WalkResult WalkBlocksWithin(
    Job& job, ProgressDialog& progress, uint32_t blockSize,
    const std::function<BlockResult(uint32_t address, bool sectorMode, uint32_t last)>& visit,
    int64_t blocksToMove) {
  // One transfer over every sector, so the time left is that of the whole command.
  if (blocksToMove < 0) blocksToMove = CountBlocks(job, blockSize, [](uint32_t) { return true; });
  progress.StartTransfer(blocksToMove, static_cast<int>(blockSize));
  // The blocks of [start, end]; sector -1 is the whole range.
  const auto walk = [&](uint32_t start, uint32_t end, int sector) {
    for (uint64_t next = start; next <= end; next += blockSize) {
      // last is the end of the current range or sector, not of the whole window.
      const BlockResult r = visit(static_cast<uint32_t>(next), sector >= 0, end);
      if (r == BlockResult::Ended) return WalkResult::Ended;
      if (r == BlockResult::Stopped) return WalkResult::Stopped;
      // Only Done counts toward speed and time left; a Skipped block still steps the bar.
      if (r == BlockResult::Done) progress.BlockMoved();
      if (sector >= 0)
        progress.StepSector(sector);
      else
        progress.Step();
    }
    return WalkResult::Completed;
  };
  if (!SectorMode(job)) {
    const FlashRange range = CommandRange(job);
    return range.empty ? WalkResult::Completed : walk(range.start, range.end, -1);
  }
  for (int i = 0; i < job.traits().sectorCount; ++i) {
    const SectorRecord& sector = job.sectors.sectors[i];
    if (sector.enabled != 1) continue;
    const uint32_t s = sector.startAddress + job.window.offset;
    const uint32_t e = sector.endAddress + job.window.offset;
    // Each sector gets its own bar range before its blocks are visited.
    progress.SetSectorRange(i, 0, BlockCount(s, e, blockSize), 1, 0);
    const WalkResult r = walk(s, e, i);
    // A stop or failure in one sector returns at once, leaving later sectors unvisited.
    if (r != WalkResult::Completed) return r;
  }
  return WalkResult::Completed;
}

bool SendRangeRequest(Job& job, JobObserver& observer, uint8_t command, uint32_t start,
                      uint32_t end) {
  const bool sent = job.board.SendRangeRequest(command, start, end, job.sectors,
                                               job.traits().sectorTableCount,
                                               SectorMode(job), job.window.offset);
  if (!sent) observer.Report(Outcome::LinkWriteFailed);
  return sent;
}

bool SendSectorTable(Job& job, JobObserver& observer) {
  const bool sent = job.board.SendSectorTable(job.sectors, job.traits().sectorTableCount,
                                              SectorMode(job), job.window.offset);
  if (!sent) observer.Report(Outcome::LinkWriteFailed);
  return sent;
}

}  // namespace vexlor
