/*
 * Reads CHIPDEF.INI. LoadChipList reads the file once, checks each section with ChipKeyProblem and
 * keeps the upper-cased names of the sections whose required keys all parse. SelectChip then reads
 * one chip's LoadAddress, ChipSelect mask and Clock labels. A crystal index picks a Clock label
 * and the entry at the same position in the Baud or Baud2 list; BootLoaderRate and KernelRate
 * return that as a RateChoice, and RateProblem words any gap. The parsers accept a value only
 * whole, with blanks around it.
 */
#include "chips/chip_definition.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "chips/chip_traits.h"
#include "platform/case_variant.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/program_dir.h"

namespace vexlor {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The index picks a position in the comma list: with "9600,0", index 1 is listed but not ok and
// index 2 is not listed, so RateProblem can tell a bad entry from a missing one.
RateChoice Entry(const std::string& value, int index, const char* key) {
  RateChoice choice;
  choice.key = key;
  std::vector<int> list = IntegerList(value);
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return choice;
  choice.listed = true;
  int rate = list[static_cast<size_t>(index)];
  if (rate <= 0) return choice;  // zero, negative or no digits: cannot open a port
  choice.ok = true;
  choice.rate = static_cast<uint32_t>(rate);
  return choice;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The profile-integer notation: an optional sign, then decimal digits or "0x" and
// hexadecimal digits, and nothing else but blanks.
bool ParsesAsInteger(const std::string& value) {
  // " -12 ", "+0x1F" and "0x1f " pass; "", "0x", "12k" and "1 2" fail, since only blanks may
  // follow the digits.
  size_t i = 0;
  while (i < value.size() && Blank(value[i])) ++i;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) ++i;
  bool hex = false;
  if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  const size_t first = i;
  while (i < value.size() && (hex ? std::isxdigit(static_cast<unsigned char>(value[i]))
                                  : std::isdigit(static_cast<unsigned char>(value[i]))))
    ++i;
  if (i == first) return false;
  while (i < value.size() && Blank(value[i])) ++i;
  return i == value.size();
}

// An address or size as the file writes them: hexadecimal digits (an optional "0x" before
// them or an "H" after them), nothing else but blanks. *number gets the value.
bool ParsesAsHex(const std::string& value, uint64_t* number) {
  size_t i = 0;
  while (i < value.size() && Blank(value[i])) ++i;
  if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X'))
    i += 2;
  const size_t first = i;
  uint64_t v = 0;
  // Each digit multiplies the value by 16 and adds itself, so "1FFFFH" gives 0x1FFFF; a value past
  // 32 bits, such as "100000000", fails as soon as it exceeds.
  for (; i < value.size() && std::isxdigit(static_cast<unsigned char>(value[i])); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(value[i])));
    v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                   : c - 'a' + 10);
    if (v > 0xFFFFFFFFull) return false;
  }
  if (i == first) return false;
  if (i < value.size() && (value[i] == 'H' || value[i] == 'h')) ++i;
  while (i < value.size() && Blank(value[i])) ++i;
  *number = v;
  return i == value.size();
}

}  // namespace

std::string ChipKeyProblem(const ini::Profile& file, const std::string& section) {
  static const char* kRequired[] = {"DownloadFile", "LoadAddress", "StartAddress", "EndAddress",
                                    "FlashSize",    "Clock",       "Baud"};
  // Keys are checked in this order and the first fault wins, so a section missing both Clock and
  // Baud is reported for Clock.
  for (const char* key : kRequired) {
    const std::string value = file.GetString(section, key, "", 255);
    const std::string named = "[" + section + "] " + key;
    if (value.empty()) return named + " is missing or empty";
    uint64_t number = 0;
    const std::string is = named + "=" + value;
    if (std::strcmp(key, "LoadAddress") == 0 && !ParsesAsInteger(value))
      return is + " is not a number";
    const bool hex = std::strcmp(key, "StartAddress") == 0 ||
                     std::strcmp(key, "EndAddress") == 0 || std::strcmp(key, "FlashSize") == 0;
    if (hex && !ParsesAsHex(value, &number)) return is + " is not a hexadecimal address";
    // number is reset on each key and set only by a hex parse, so this test sees the FlashSize
    // value just parsed.
    if (std::strcmp(key, "FlashSize") == 0 && number == 0) return is + " is no flash at all";
  }
  return {};
}

std::string WhyNotListed(const std::string& chipdefPath, const std::string& name) {
  const ini::Profile file(chipdefPath);
  // Section names match without regard to case, as in FindChip, because the list holds upper-cased
  // names.
  for (const std::string& section : file.SectionNames())
    if (strcasecmp(section.c_str(), name.c_str()) == 0) return ChipKeyProblem(file, section);
  return {};
}

std::vector<std::string> SplitList(const std::string& value) {
  std::vector<std::string> out;
  size_t start = 0;
  // Looping while start <= size takes the piece after the last comma; empty pieces are skipped, so
  // "a,,b," gives {"a","b"} and "" gives none.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    if (comma > start) out.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

std::vector<int> IntegerList(const std::string& value) {
  std::vector<int> out;
  for (const std::string& piece : SplitList(value)) out.push_back(ini::ParseDecimal(piece));
  return out;
}

std::vector<std::string> LoadChipList(const std::string& chipdefPath, std::string* failure) {
  std::vector<std::string> chips;
  failure->clear();
  const std::string folder = DirectoryOf(chipdefPath);
  const std::string name = FileNameOf(chipdefPath);
  // Opening the file first tells a missing file (ENOENT, worded by MissingFileText) from one that
  // exists but cannot be opened.
  int fd = OpenForReading(chipdefPath);
  if (fd < 0) {
    const int error = errno;
    *failure = std::string(kRegistFailed) + "\n" +
               (error == ENOENT ? MissingFileText(folder, name)
                                : chipdefPath + " cannot be opened (" + ErrorText(error) + ")");
    return chips;
  }
  ::close(fd);
  // One reading of the file for every section and key: a list of thousands of chips
  // must not be read again per key.
  const ini::Profile file(chipdefPath);
  std::string firstProblem;
  for (const std::string& section : file.SectionNames()) {
    // A value that does not parse is as good as none: the chip is not offered.
    const std::string problem = ChipKeyProblem(file, section);
    if (problem.empty())
      chips.push_back(Upper(section));
    else if (firstProblem.empty())
      firstProblem = problem;
  }
  if (chips.empty())
    *failure = std::string(kRegistFailed) + "\nno section of " + chipdefPath +
               " has all of DownloadFile, LoadAddress, StartAddress, EndAddress, FlashSize, "
               "Clock and Baud" +
               (firstProblem.empty() ? "" : " (" + firstProblem + ")");
  return chips;
}

ChipDefinition SelectChip(const std::string& chipdefPath, const std::string& name) {
  const ini::Profile file(chipdefPath);
  ChipDefinition chip;
  chip.name = name;
  chip.loadAddress = file.GetInt(name, "LoadAddress", 0);
  for (int n : IntegerList(file.GetString(name, "ChipSelect", "")))
    chip.chipSelectMask |= static_cast<uint8_t>((n >= 0 && n <= 7) ? (1u << n) : 1u);
  chip.chipSelectIndex = TraitsOf(name).chipSelectIndex;
  chip.clockLabels = SplitList(file.GetString(name, "Clock", ""));
  return chip;
}

int FindChip(const std::vector<std::string>& chipList, const std::string& name) {
  for (size_t i = 0; i < chipList.size(); ++i)
    if (strcasecmp(chipList[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

int FindCrystal(const ChipDefinition& chip, const std::string& labelOrIndex) {
  const std::vector<std::string>& labels = chip.clockLabels;
  for (size_t i = 0; i < labels.size(); ++i)
    if (strcasecmp(labels[i].c_str(), labelOrIndex.c_str()) == 0) return static_cast<int>(i);
  // A label always wins over an index: "12" may be a label of its own.
  if (labelOrIndex.empty() || labelOrIndex.size() > 3 ||
      labelOrIndex.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  // At most three digits reach stoi; with labels "10MHz,12MHz", "1" gives 1 and "2" gives -1.
  const int index = std::stoi(labelOrIndex);
  return index < static_cast<int>(labels.size()) ? index : -1;
}

int ClampCrystalIndex(int crystalIndex, const ChipDefinition& chip) {
  if (chip.clockLabels.empty()) return crystalIndex;
  // With three labels, -1 becomes 0 and 5 becomes 2.
  int last = static_cast<int>(chip.clockLabels.size()) - 1;
  if (crystalIndex < 0) return 0;
  return crystalIndex < last ? crystalIndex : last;
}

RateChoice BootLoaderRate(const std::string& chipdefPath, const std::string& chip, int crystal) {
  // The crystal index selects the Baud entry at the same position as its Clock label.
  return Entry(ini::GetString(chipdefPath, chip, "Baud", "", 255), crystal, "Baud");
}

RateChoice KernelRate(const std::string& chipdefPath, const std::string& chip, int crystal) {
  std::string baud2 = ini::GetString(chipdefPath, chip, "Baud2", "", 255);
  if (!baud2.empty()) return Entry(baud2, crystal, "Baud2");
  RateChoice boot = BootLoaderRate(chipdefPath, chip, crystal);
  // Without Baud2, Baud "9600,19200" at crystal 1 gives 38400; a Baud entry that is not ok comes
  // back unchanged, still naming Baud.
  if (boot.ok) boot.rate *= 2;
  return boot;
}

}  // namespace vexlor

namespace vexlor {

std::string RateProblem(const std::string& chip, const RateChoice& choice, int crystal) {
  // The crystal is counted from 0 in code and shown from 1: a missing index 2 reads "CHIPDEF.INI
  // [RZ60320] Baud has no entry for crystal 3".
  return "CHIPDEF.INI [" + chip + "] " + choice.key +
         (choice.listed ? " entry for crystal " + std::to_string(crystal + 1) + " is not a rate"
                        : " has no entry for crystal " + std::to_string(crystal + 1));
}

}  // namespace vexlor
