// Pieces shared by the flash command drivers: captions, the address range of a
// command, the "It was canceled" stop, and the erase steps that Full Operation and the
// Erase button share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace vexlor {

class WriterDialog;

// Message text id as a progress caption: "Full Operation - " in front inside Full
// Operation, and a doubled ampersand shown as one.
std::string ProgressCaption(int id, bool fullOperation);

// The flash range a command works on (end inclusive): the device window, or the fixed
// window of the first-stage pseudo chip.
struct FlashRange {
  uint32_t start = 0;
  uint32_t end = 0;
  // No flash size (the window would wrap around the address space): nothing to visit.
  bool empty = false;
};
FlashRange CommandRange(const WriterDialog& dialog);

// The number of blocks a walk visits over [start, end] (end inclusive): the block that
// starts at the end address counts, so the bar's range matches its steps.
int BlockCount(uint32_t start, uint32_t end, uint32_t blockSize);

// Whether the command runs sector by sector (never for the first-stage pseudo chip).
bool SectorMode(const WriterDialog& dialog);

// What one block of a walk over the flash came to: go on, stopped by the user, or ended
// by a failure the block has reported.
enum class BlockResult { Done, Stopped, Ended };
// How a walk over the flash finished.
enum class WalkResult { Completed, Stopped, Ended };

// Visits the command's flash range in blocks of blockSize, passing each block's address
// and whether the walk runs sector by sector: the whole range stepping the bar, or each
// enabled sector (offset applied) with the bar ranged over that sector. Addresses count
// in 64 bits, so a window at the top of the address space cannot wrap, and the block that
// starts at the end address is visited: a range one byte past a whole block keeps that
// byte. The first block that stops or ends the walk ends it.
WalkResult WalkBlocks(WriterDialog& dialog, uint32_t blockSize,
                      const std::function<BlockResult(uint32_t address, bool sectorMode)>& visit);
// The same, also passing the last address of the range (or sector) the block lies in,
// for a visitor that must not go past it.
WalkResult WalkBlocksWithin(
    WriterDialog& dialog, uint32_t blockSize,
    const std::function<BlockResult(uint32_t address, bool sectorMode, uint32_t last)>& visit);

// The stop of a Cancel press or a declined CRC retry: "It was canceled", the button
// relabelled "OK" and waited for, the buffers purged. Nobody can press the button in
// batch mode, so there the result file records the stop as a failure instead.
void StopWithCanceled(WriterDialog& dialog);

// The button handlers that work from the hex file: start time, the file must exist
// (401 otherwise; the first-stage chip has its own), a new progress window with the
// title, the decoding, then `run` on the decoded image, and the window closed again.
void RunWithDecodedHexFile(WriterDialog& dialog, const char* title,
                           const std::function<void()>& run);

// Erase answers beyond a received byte.
constexpr int kEraseInternalTimeout = 0x100;
// The link went away during the wait (its loss has been reported already).
constexpr int kEraseLinkLost = 0x101;

// The kernel erase request and its wait; the answer byte, or kEraseInternalTimeout.
int EraseViaKernel(WriterDialog& dialog);
// The boot loader's own erase (no kernel); true when it ended with the done answer.
bool EraseBurnIn(WriterDialog& dialog, uint32_t startAddress);

// One byte of a kernel answer (0 when none came); never spins when reads return at once.
uint8_t ReadAnswerByte(WriterDialog& dialog);

// Sends command, start and end (little-endian) and the sector table; false when a
// write failed (already reported by the link).
bool SendRangeRequest(WriterDialog& dialog, uint8_t command, uint32_t start, uint32_t end);

// printf-style formatting into a string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

}  // namespace vexlor
