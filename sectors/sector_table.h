// The flash region and the sector table of the current parameter file (.prm).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vexlor {

constexpr int kSectors = 400;
constexpr int kSectorsPerPage = 50;
constexpr int kSectorPages = 8;

struct SectorRecord {
  int32_t enabled = 0;
  uint32_t startAddress = 0;
  uint32_t endAddress = 0;  // inclusive
};

struct SectorTable {
  int32_t chipSelectIndex = 0;
  int32_t chipSelectMask = 0;
  uint32_t startAddress = 0;  // STARTADDRESS
  uint32_t romSize = 0;       // ROMSIZE
  uint32_t offset = 0;        // OFFSET
  int32_t sectorSelect = 0;   // SECTOR
  std::array<SectorRecord, kSectors> sectors{};
  std::string chipName;
};

// Sectors that take part for this chip (40, 71 or 400).
int SectorCount(const std::string& chipName);

// Display texts of the main window: "CS%01X" and "%06XH".
std::string ChipSelectText(int chipSelectIndex);
std::string AddressText(uint32_t value);

// Everything a parameter file gives the main window.
struct ParameterValues {
  SectorTable table;
  bool writeEnable = false;     // WRITE_ENABLE
  bool setValueEnable = false;  // CHIP_BTN_ENABLE
  uint32_t deviceStart = 0;     // start + offset (32-bit wrap)
  uint32_t deviceEnd = 0;       // start + size - 1 + offset (32-bit wrap)
  uint32_t flashSize = 0;
  // A key of the window whose value had to be cut to be read, named with its text; empty
  // when none. The commands refuse to work on such a window.
  std::string valueProblem;
  // Display texts: "CS%01X", "%06XH" of the device start, "%06XH" of the size,
  // "Enable"/"Disable".
  std::string chipSelectText, startAddressText, flashSizeText, sectorEraseText;
};

// Reads a parameter file; a missing file gives every default. chipSelectIndex and mask
// come from the selected chip.
ParameterValues ReadParameterFile(const std::string& path, const std::string& chipName,
                                  int chipSelectIndex, int chipSelectMask);

// Why the commands cannot work on the parameter file's flash window, naming the keys and
// their values; empty when they can. The window (STARTADDRESS and ROMSIZE, moved by
// OFFSET) must stay within the 32-bit address space; in sector mode every enabled sector
// of the first sectorCount must lie within the window, its end not below its start.
// Outside sector mode a ROMSIZE of 0 is left to the commands, which refuse it where they
// need a byte.
std::string FlashWindowProblem(uint32_t startAddress, uint32_t romSize, uint32_t offset,
                               const SectorTable& table, int sectorCount, bool sectorMode);

// Section "Chip" writers used by the sector sheet. Texts are stored as typed. An empty
// path writes nothing. False, with why in *reason, when the file was not written (it is
// then as it was).
bool WriteParameterHeader(const std::string& path, int chipSelectRadio, const std::string& start,
                          const std::string& size, const std::string& offset, int sectorSwitch,
                          std::string* reason = nullptr);
bool WriteSectorPage(const std::string& path, int page,
                     const std::array<int, kSectorsPerPage>& checks,
                     const std::array<std::string, kSectorsPerPage>& starts,
                     const std::array<std::string, kSectorsPerPage>& ends,
                     std::string* reason = nullptr);

// The first step of "Save As...": the current parameter file copied to a new name, so
// the keys the sheet does not rewrite are carried over. Nothing to copy (no current file,
// or it is gone, or it is the new file itself) is not a failure; a current file that
// cannot be read is, as is a new name that cannot be written.
bool CopyParameterFile(const std::string& from, const std::string& to, std::string* reason);

}  // namespace vexlor
