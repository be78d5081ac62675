#include "sectors/sector_table.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "chips/chip_traits.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/program_dir.h"

namespace vexlor {
namespace {

constexpr const char* kSection = "Chip";

// Hexadecimal keys are read as text (a 260-character buffer) and converted with the
// signed base-16 rule; the 32-bit pattern of the result is the address.
uint32_t HexKey(const ini::Profile& file, const std::string& key) {
  return static_cast<uint32_t>(ini::ParseHex(file.GetString(kSection, key, "0", 259)));
}

std::string SectorKey(int sector) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "SA%03d", sector);
  return buf;
}

std::string Format(const char* format, unsigned value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

int SectorCount(const std::string& chipName) { return TraitsOf(chipName).sectorCount; }

std::string ChipSelectText(int chipSelectIndex) {
  return Format("CS%01X", static_cast<unsigned>(chipSelectIndex));
}

std::string AddressText(uint32_t value) { return Format("%06XH", value); }

ParameterValues ReadParameterFile(const std::string& path, const std::string& chipName,
                                  int chipSelectIndex, int chipSelectMask) {
  // A missing or unreadable file simply gives every default.
  const ini::Profile file(path);
  ParameterValues v;
  SectorTable& t = v.table;
  t.chipName = SheetChipName(chipName);
  v.writeEnable = file.GetInt(kSection, "WRITE_ENABLE", 0) != 0;
  v.setValueEnable = file.GetInt(kSection, "CHIP_BTN_ENABLE", 0) != 0;
  t.chipSelectIndex = chipSelectIndex;
  t.chipSelectMask = chipSelectMask;

  t.startAddress = HexKey(file, "STARTADDRESS");
  t.romSize = HexKey(file, "ROMSIZE");
  t.offset = HexKey(file, "OFFSET");
  // The signed reading holds a value beyond 7FFFFFFF at 7FFFFFFF: a window other than the
  // one written, which the commands must refuse rather than use.
  for (const char* key : {"STARTADDRESS", "ROMSIZE", "OFFSET"}) {
    const std::string text = file.GetString(kSection, key, "0", 259);
    const long long value = std::strtoll(text.c_str(), nullptr, 16);
    if (v.valueProblem.empty() && (value > 0x7FFFFFFFLL || value < -0x80000000LL))
      v.valueProblem = std::string(key) + "=" + text + " is beyond the largest value, 7FFFFFFF";
    // Only OFFSET may move the window down; a negative start or size would put the window
    // at the top of the address space and blame the hex file's first record for it.
    if (v.valueProblem.empty() && value < 0 && std::string(key) != "OFFSET")
      v.valueProblem =
          std::string(key) + "=" + text + " is negative: give a hex number from 0 to 7FFFFFFF";
  }
  // Unsigned 32-bit arithmetic: a region reaching past 4 GiB wraps, as on the target.
  v.deviceStart = t.startAddress + t.offset;
  v.deviceEnd = t.startAddress + t.romSize - 1u + t.offset;
  v.flashSize = t.romSize;
  t.sectorSelect = file.GetInt(kSection, "SECTOR", 0);

  v.chipSelectText = ChipSelectText(chipSelectIndex);
  v.startAddressText = AddressText(v.deviceStart);
  v.flashSizeText = AddressText(t.romSize);
  v.sectorEraseText = t.sectorSelect != 0 ? "Enable" : "Disable";

  for (int i = 0; i < kSectors; ++i) {
    SectorRecord& s = t.sectors[static_cast<size_t>(i)];
    const std::string key = SectorKey(i);
    s.enabled = file.GetInt(kSection, key, 0);
    s.startAddress = HexKey(file, key + "_STARTADDRESS");
    s.endAddress = HexKey(file, key + "_ENDADDRESS");
  }
  return v;
}

std::string FlashWindowProblem(uint32_t startAddress, uint32_t romSize, uint32_t offset,
                               const SectorTable& table, int sectorCount, bool sectorMode) {
  // Counted in 64 bits: the device addresses must not wrap around to low memory.
  constexpr uint64_t kTop = 0xFFFFFFFFull;
  char text[256];
  if (uint64_t{startAddress} + offset > kTop) {
    std::snprintf(text, sizeof text,
                  "STARTADDRESS=%X with OFFSET=%X lies past the address space (FFFFFFFF)",
                  startAddress, offset);
    return text;
  }
  // With ROMSIZE 0 the window holds nothing: no end to check, and no sector fits it.
  const uint64_t last = uint64_t{startAddress} + romSize - 1;
  if (romSize != 0 && last + offset > kTop) {
    std::snprintf(text, sizeof text,
                  "STARTADDRESS=%X with ROMSIZE=%X and OFFSET=%X ends past the address space "
                  "(FFFFFFFF)",
                  startAddress, romSize, offset);
    return text;
  }
  if (!sectorMode) return {};
  const int count = sectorCount < kSectors ? sectorCount : kSectors;
  for (int i = 0; i < count; ++i) {
    const SectorRecord& s = table.sectors[static_cast<size_t>(i)];
    if (s.enabled != 1) continue;
    const std::string key = SectorKey(i);
    if (s.endAddress < s.startAddress) {
      std::snprintf(text, sizeof text, "%s_ENDADDRESS=%X lies below %s_STARTADDRESS=%X",
                    key.c_str(), s.endAddress, key.c_str(), s.startAddress);
      return text;
    }
    if (romSize == 0 || s.startAddress < startAddress || s.endAddress > last) {
      std::snprintf(text, sizeof text,
                    "%s_STARTADDRESS=%X to %s_ENDADDRESS=%X leaves the flash window %X to %X "
                    "(STARTADDRESS=%X, ROMSIZE=%X)",
                    key.c_str(), s.startAddress, key.c_str(), s.endAddress, startAddress,
                    static_cast<uint32_t>(last), startAddress, romSize);
      return text;
    }
  }
  return {};
}

bool WriteParameterHeader(const std::string& path, int chipSelectRadio, const std::string& start,
                          const std::string& size, const std::string& offset, int sectorSwitch,
                          std::string* reason) {
  // Never a nameless file: the caller asks for a name first.
  if (path.empty()) return true;
  std::string cs = chipSelectRadio >= 0 && chipSelectRadio <= 7 ? std::to_string(chipSelectRadio)
                                                                : std::string();
  return ini::WriteStrings(path, kSection,
                           {{"CS", cs},
                            {"STARTADDRESS", start},
                            {"ROMSIZE", size},
                            {"OFFSET", offset},
                            {"SECTOR", std::to_string(sectorSwitch)}},
                           reason);
}

bool WriteSectorPage(const std::string& path, int page,
                     const std::array<int, kSectorsPerPage>& checks,
                     const std::array<std::string, kSectorsPerPage>& starts,
                     const std::array<std::string, kSectorsPerPage>& ends, std::string* reason) {
  if (path.empty() || page < 0 || page >= kSectorPages) return true;
  std::vector<std::pair<std::string, std::string>> values;
  values.reserve(3 * kSectorsPerPage);
  const int first = page * kSectorsPerPage;
  for (int i = 0; i < kSectorsPerPage; ++i)
    values.emplace_back(SectorKey(first + i), std::to_string(checks[static_cast<size_t>(i)]));
  for (int i = 0; i < kSectorsPerPage; ++i) {
    const std::string key = SectorKey(first + i);
    values.emplace_back(key + "_STARTADDRESS", starts[static_cast<size_t>(i)]);
    values.emplace_back(key + "_ENDADDRESS", ends[static_cast<size_t>(i)]);
  }
  return ini::WriteStrings(path, kSection, values, reason);
}

bool CopyParameterFile(const std::string& from, const std::string& to, std::string* reason) {
  if (from.empty() || !(FileExists(from) || DirectoryExists(from)) || SameFile(from, to))
    return true;
  std::string data, why;
  if (!ini::ReadWholeFile(from, &data, &why)) {
    if (reason) *reason = "the current parameter file " + from + " cannot be copied: " + why;
    return false;
  }
  return ini::ReplaceFile(to, data, reason);
}

}  // namespace vexlor
