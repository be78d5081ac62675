// Pieces shared by the flash commands: the address range of a command, the walk over
// its blocks, and the request that starts an erase or a blank check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "download/job.h"

namespace vexlor {

// The flash range a command works on (end inclusive): the device window, or the fixed
// window of the first-stage pseudo chip.
struct FlashRange {
  uint32_t start = 0;
  uint32_t end = 0;
  // No flash size (the window would wrap around the address space): nothing to visit.
  bool empty = false;
};
FlashRange CommandRange(const Job& job);

// The number of blocks a walk visits over [start, end] (end inclusive): the block that
// starts at the end address counts, so the bar's range matches its steps.
int BlockCount(uint32_t start, uint32_t end, uint32_t blockSize);

// Whether the command runs sector by sector (never for the first-stage pseudo chip).
bool SectorMode(const Job& job);

// What one block of a walk over the flash came to: go on (Skipped: nothing crossed the
// line, a blank block Program passes over), stopped by the user, or ended by a failure
// the block has reported.
enum class BlockResult { Done, Stopped, Ended, Skipped };
// How a walk over the flash finished.
enum class WalkResult { Completed, Stopped, Ended };

// Visits the command's flash range in blocks of blockSize, passing each block's address
// and whether the walk runs sector by sector: the whole range stepping the bar, or each
// enabled sector (offset applied) with the bar ranged over that sector. Addresses count
// in 64 bits, so a window at the top of the address space cannot wrap, and the block that
// starts at the end address is visited: a range one byte past a whole block keeps that
// byte. The first block that stops or ends the walk ends it.
// The speed and time left count the blocks that came back Done, against blocksToMove
// (-1: every block of the walk moves).
WalkResult WalkBlocks(Job& job, ProgressDialog& progress, uint32_t blockSize,
                      const std::function<BlockResult(uint32_t address, bool sectorMode)>& visit,
                      int64_t blocksToMove = -1);
// The same, also passing the last address of the range (or sector) the block lies in,
// for a visitor that must not go past it.
WalkResult WalkBlocksWithin(
    Job& job, ProgressDialog& progress, uint32_t blockSize,
    const std::function<BlockResult(uint32_t address, bool sectorMode, uint32_t last)>& visit,
    int64_t blocksToMove = -1);
// How many of the blocks a walk would visit pass `counts`.
int64_t CountBlocks(const Job& job, uint32_t blockSize,
                    const std::function<bool(uint32_t address)>& counts);

// Sends command, start and end (little-endian) and the sector table; false when a write
// failed (reported).
bool SendRangeRequest(Job& job, JobObserver& observer, uint8_t command, uint32_t start,
                      uint32_t end);
// The sector table alone: false when a write failed (reported).
bool SendSectorTable(Job& job, JobObserver& observer);

// printf-style formatting into a string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

}  // namespace vexlor
