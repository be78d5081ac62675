/*
 * Keeps a table of per-chip differences keyed by exact chip name: sector counts and block size,
 * erase bar length and longest wait, download variant and flags. TraitsOf builds it once on first
 * use and gives default traits for any other name. SectorRowAllowed, SheetChipName and
 * ResetPromptFirstAttemptOnly derive sheet and download rules from it.
 */
#include "chips/chip_traits.h"

#include <map>

namespace vexlor {
namespace {

std::map<std::string, ChipTraits> MakeTable() {
  std::map<std::string, ChipTraits> t;
  ChipTraits small;  // the 40-sector, 512-byte-block chips
  small.sectorCount = 40;
  small.sectorTableCount = 40;
  small.blockSize = 512;

  // Each variant copies the 40-sector base before changing its erase values, so it keeps 40
  // sectors and 512-byte blocks.
  ChipTraits rz60320 = small;
  rz60320.eraseBarLength = 39;
  rz60320.eraseLongestWait = 60;
  t["RZ60320"] = rz60320;

  ChipTraits wr = small;
  wr.eraseBarLength = 141;
  wr.eraseLongestWait = 90;
  t["RZ60320_WR"] = wr;

  ChipTraits rz60120 = small;
  rz60120.eraseBarLength = 141;
  rz60120.eraseLongestWait = 90;
  rz60120.download = DownloadVariant::TwoStage;
  rz60120.downloadBarHigh = 10;
  rz60120.quietLoaderStatus = true;
  t["RZ60120"] = rz60120;

  ChipTraits step1;
  step1.sectorCount = 400;  // never in sector mode; the sheet shows all rows
  step1.sectorTableCount = 40;
  step1.blockSize = 512;
  step1.eraseBarLength = 39;
  step1.eraseLongestWait = 60;
  step1.fixedWindow = true;
  t["RZ4F0E20KA STEP1"] = step1;

  ChipTraits step2;
  step2.sectorCount = 71;
  step2.sectorTableCount = 71;
  step2.blockSize = 512;
  step2.eraseBarLength = 71;
  step2.eraseLongestWait = 60;
  t["RZ4F0E20KA STEP2"] = step2;

  ChipTraits rz60650;
  rz60650.chipSelectIndex = 4;
  t["RZ60650"] = rz60650;

  ChipTraits burn;
  burn.download = DownloadVariant::NoRunNoPrompt;
  burn.eraseWithoutKernel = true;
  t["RZ4F0100"] = burn;
  t["RZ4F0110"] = burn;

  ChipTraits r120;
  r120.download = DownloadVariant::NoRun;
  t["RZ4F0120"] = r120;

  ChipTraits r200;
  r200.download = DownloadVariant::RunC0;
  t["RZ4F0200"] = r200;

  ChipTraits c1x;
  c1x.download = DownloadVariant::Special;
  c1x.reservedTop = true;
  for (const char* n : {"RZ4F0C1A", "RZ4F0C1B", "RZ4F0C1C", "RZ4F0C1D", "RZ4F0C1E", "RZ4F0C1F"})
    t[n] = c1x;
  return t;
}

}  // namespace

const ChipTraits& TraitsOf(const std::string& chipName) {
  // Both statics live for the whole program, so the returned reference stays valid; the lookup is
  // exact and case-sensitive.
  static const std::map<std::string, ChipTraits> table = MakeTable();
  static const ChipTraits ordinary;
  auto it = table.find(chipName);
  return it == table.end() ? ordinary : it->second;
}

bool SectorRowAllowed(const std::string& sheetChipName, int sector) {
  // The sheet compares its own (possibly shortened) name; the first-stage chip shows
  // every row, as an ordinary chip does.
  const ChipTraits& t = TraitsOf(sheetChipName);
  // A fixed-window chip allows 400 rows whatever its sectorCount; other chips stop at their
  // sectorCount.
  int limit = t.fixedWindow ? 400 : t.sectorCount;
  return sector >= 0 && sector < limit;
}

std::string SheetChipName(const std::string& chipName) {
  // Names starting with RZ60350 are cut to those seven characters, so "RZ60350B" becomes
  // "RZ60350".
  if (chipName.compare(0, 7, "RZ60350") == 0) return chipName.substr(0, 7);
  return chipName;
}

bool ResetPromptFirstAttemptOnly(const std::string& chipName) {
  return TraitsOf(chipName).download == DownloadVariant::TwoStage;
}

}  // namespace vexlor
