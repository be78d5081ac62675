// Every behaviour that depends on the chip, keyed by the exact upper-case chip name.
// Code elsewhere asks this table; no other file compares chip names.
#pragma once

#include <cstdint>
#include <string>

namespace vexlor {

enum class DownloadVariant {
  Standard,        // reset prompt, sync, load with status, second sync, run frame 0x40
  NoRunNoPrompt,   // RZ4F0100/0110: no prompt, no purge, no status after the data, no run
  NoRun,           // RZ4F0120: no status after the data, no second sync, no run frame
  RunC0,           // RZ4F0200: run frame 0xC0
  Special,         // RZ4F0C1x: the 'V'/'F' special sequence instead of sync/load/run
  TwoStage,        // RZ60120: quiet retrying handshake, extension image from DownloadFile2
};

struct ChipTraits {
  DownloadVariant download = DownloadVariant::Standard;
  // Sectors offered for editing and used by sector mode (40, 71 or 400).
  int sectorCount = 400;
  // Sectors sent with erase and blank-check requests (the first-stage chip counts as 40).
  int sectorTableCount = 400;
  int blockSize = 1024;           // program block size
  int eraseBarLength = 400;       // erase bar steps (seconds)
  int eraseLongestWait = 514;     // seconds before an erase times out
  int downloadBarHigh = 7;        // download progress range
  int chipSelectIndex = 0;        // chip-select area of the flash
  bool eraseWithoutKernel = false;// Erase offered before a download (burn-in erase)
  bool fixedWindow = false;       // first-stage pseudo chip: fixed file and window
  bool reservedTop = false;       // differences at 0xFFFF8 and above are ignored
  bool quietLoaderStatus = false; // loader status waits never report (retry loop does)
};

// Fixed window of the first-stage pseudo chip.
constexpr uint32_t kFixedWindowStart = 0x40000;
constexpr uint32_t kFixedWindowEnd = 0x14FFFF;
constexpr uint32_t kFixedQuickBlankEnd = 0x13FFFF;
constexpr uint32_t kFixedWindowSize = 0x110000;
constexpr const char* kFixedHexFile = "RZ4F0E20KA_STEP1.mhx";
// The last two words of the flash are not compared on chips with a reserved top.
constexpr uint32_t kReservedTopStart = 0xFFFF8;
constexpr uint32_t kReservedTopEnd = 0xFFFFF;
// RZ60120 extension image.
constexpr uint32_t kExtensionStart = 0x3E000;
constexpr uint32_t kExtensionSize = 0x1000;

const ChipTraits& TraitsOf(const std::string& chipName);

// Sector-sheet row rule: whether sector index may be enabled for the sheet's chip name.
bool SectorRowAllowed(const std::string& sheetChipName, int sector);
// The sheet's chip name: names beginning with "RZ60350" are cut to those 7 characters.
std::string SheetChipName(const std::string& chipName);
// The download of a chip whose reset prompt the user may be asked on every attempt.
bool ResetPromptFirstAttemptOnly(const std::string& chipName);

}  // namespace vexlor
