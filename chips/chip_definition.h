// CHIPDEF.INI: one section per chip. The chip list is read once at start-up; the values
// of the selected chip are read again whenever they are needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace vexlor {

struct ChipDefinition {
  std::string name;                   // upper-case section name
  int32_t loadAddress = 0;            // LoadAddress
  std::vector<std::string> clockLabels;
  uint8_t chipSelectMask = 0;         // bit n for each ChipSelect entry n
  int chipSelectIndex = 0;            // 4 for RZ60650, else 0
};

// Start-up failure texts (message box caption "vexlor", stop icon).
constexpr const char* kPathTooLong = "PATH TOO LONG error";
constexpr const char* kRegistFailed = "REGIST FAILED!";
constexpr const char* kMemoryNotEnough = "MEMORY NOT ENOUGH error";

// List values: split at commas, empty pieces dropped, pieces not trimmed.
std::vector<std::string> SplitList(const std::string& value);
// Integer list: each piece as C's atoi (blanks, sign, digits; 0 when none).
std::vector<int> IntegerList(const std::string& value);

// Why a section of CHIPDEF.INI is not a chip: its first required key that is missing,
// empty, or does not parse (LoadAddress an integer; StartAddress, EndAddress and FlashSize
// hexadecimal, FlashSize not 0), named with its value, as "[RZ99] FlashSize=0 is no flash
// at all"; empty when the section is a chip.
std::string ChipKeyProblem(const ini::Profile& file, const std::string& section);

// Why chip `name` is not in the list although CHIPDEF.INI has a section of that name
// (ChipKeyProblem); empty when there is no such section or it is a chip.
std::string WhyNotListed(const std::string& chipdefPath, const std::string& name);

// Reads the chip list. Returns the upper-case names of the sections that carry every
// required key, in file order; *failure gets the start-up failure text when the file
// cannot be opened or no section qualifies (the list is then empty): "REGIST FAILED!"
// and a line saying what was looked for where.
std::vector<std::string> LoadChipList(const std::string& chipdefPath, std::string* failure);

// The values of chip `name`.
ChipDefinition SelectChip(const std::string& chipdefPath, const std::string& name);

// The position of a chip in the list, named without regard to case; -1 when absent.
int FindChip(const std::vector<std::string>& chipList, const std::string& name);
// The crystal of chip named by its label (without regard to case) or by its index from
// 0 in the "Cr&ystal Frequency" list; -1 when the chip has no such crystal.
int FindCrystal(const ChipDefinition& chip, const std::string& labelOrIndex);

// The crystal index after SelectChip: clamped to the last label; unchanged when the
// chip has no labels.
int ClampCrystalIndex(int crystalIndex, const ChipDefinition& chip);

// The rate list entry at index: nullopt-like 0 with ok=false when the list is too short.
struct RateChoice {
  bool ok = false;
  uint32_t rate = 0;
  const char* key = "Baud";  // the list the rate came from (or was missing from)
  bool listed = false;       // the list has an entry at the crystal: not ok means not a rate
};
// The detail line for a rate that is not ok: names the chip, the key and the crystal
// (1-based, as the Clock list counts them).
std::string RateProblem(const std::string& chip, const RateChoice& choice, int crystal);
RateChoice BootLoaderRate(const std::string& chipdefPath, const std::string& chip, int crystal);
// Baud2 entry, or twice the Baud entry when Baud2 is missing or empty.
RateChoice KernelRate(const std::string& chipdefPath, const std::string& chip, int crystal);

}  // namespace vexlor
