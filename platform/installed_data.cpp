/*
 * Locates the installed data beside the executables and keeps a per-user program directory
 * supplied from it. FillProgramDirectory walks the installed top-level files and copies in any
 * that are missing, never replacing a file. For each installed file it compares a fingerprint with
 * the one stored in the hidden record file. An unchanged fingerprint means skip. A user copy that
 * still matches the recorded fingerprint is swapped for the new file through a temporary and a
 * rename; any other difference becomes an offer. New fingerprints go to the record in one batch,
 * and the remaining functions turn results and offers into text, adopt an offer, or choose the
 * help file.
 */
#include "platform/installed_data.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#ifdef _WIN32
#include <strings.h>
#endif

#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/program_dir.h"

#ifndef VEXLOR_DATA_FROM_BIN
// Relative to the executable's directory; a build may define its own value, and
// InstalledDataDirectory joins and normalises it.
#define VEXLOR_DATA_FROM_BIN "../share/vexlor"
#endif

namespace vexlor {
namespace {

constexpr const char* kHelpFile = "vexlor_html.chm";
constexpr const char* kRecordSection = "Installed";

// Empty input stays empty so callers can still test for no directory; a separator is added only
// when the last character is not already one.
std::string WithSlash(std::string dir) {
  if (!dir.empty() && !IsPathSeparator(dir.back())) dir += kPreferredSeparator;
  return dir;
}

// Size and FNV-1a hash of the contents: enough to tell one release's file from another.
std::optional<std::string> Fingerprint(const std::string& path) {
  // A file that cannot be opened, or a read error part-way, gives nullopt rather than a partial
  // fingerprint.
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  uint64_t hash = 0xcbf29ce484222325ull;
  uint64_t size = 0;
  char buf[65536];
  // The loop also runs for the final short block: read() fails on it, but gcount() still reports
  // the bytes it got.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    const std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i < n; ++i) {
      hash ^= static_cast<unsigned char>(buf[i]);
      hash *= 0x100000001b3ull;
    }
    size += static_cast<uint64_t>(n);
  }
  if (in.bad()) return std::nullopt;
  char text[48];
  // Decimal size, a colon and 16 hex digits of the hash: at most 20 + 1 + 16 characters, so 48
  // bytes always suffice. This text is what the record stores and what is compared.
  std::snprintf(text, sizeof text, "%" PRIu64 ":%016" PRIx64, size, hash);
  return std::string(text);
}

// A file that cannot be opened counts as different, which leads to an offer rather than silence.
bool SameContent(const std::string& a, const std::string& b) {
  std::ifstream fa(FsPath(a), std::ios::binary), fb(FsPath(b), std::ios::binary);
  if (!fa || !fb) return false;
  char ba[65536], bb[65536];
  for (;;) {
    fa.read(ba, sizeof ba);
    fb.read(bb, sizeof bb);
    // Differing counts at the same step mean differing lengths.
    if (fa.gcount() != fb.gcount()) return false;
    // Both reached the end together with equal data so far: equal unless a read error stopped
    // either stream.
    if (fa.gcount() == 0) return !fa.bad() && !fb.bad();
    if (std::memcmp(ba, bb, static_cast<size_t>(fa.gcount())) != 0) return false;
  }
}

// The regular files at the top of the installed folder that belong in a program
// directory; help stays installed (it is looked up there).
std::vector<std::string> InstalledFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : RegularFilesIn(dir)) {
#ifdef _WIN32
    // A portable folder is programs and data in one: the programs are not data.
    const std::string tail = name.size() >= 4 ? name.substr(name.size() - 4) : name;
    // Compares the last four characters case-insensitively, so TOOL.EXE is skipped too.
    if (strcasecmp(tail.c_str(), ".exe") == 0 || strcasecmp(tail.c_str(), ".dll") == 0) continue;
#endif
    // The help file is excluded by exact name; HelpFilePath finds it in the installed folder
    // instead.
    if (name != kHelpFile) names.push_back(name);
  }
  return names;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  // For example, {A, B} gives "A, B"; an empty list gives an empty string.
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// Puts a copy of from in place of to in one step: a crash leaves the old or the new file.
bool ReplaceWithCopy(const std::string& from, const std::string& to, std::string* error) {
  // The temporary sits beside the target, so the final rename stays within one directory.
  const std::string temporary = to + ".update";
  // CopyFileNoReplace refuses to overwrite, so a stale temporary would otherwise block every later
  // update.
  RemoveFile(temporary);  // left by a start that was killed
  if (CopyFileNoReplace(from, temporary, error) != CopyOutcome::Copied) {
    if (error->empty()) *error = "cannot update " + to + ": " + temporary + " is in the way";
    return false;
  }
  if (!RenameReplacing(temporary, to)) {
    *error = "cannot update " + to + " from " + from + ": " + ErrorText(errno);
    // The temporary is removed on failure, leaving the target as it was.
    RemoveFile(temporary);
    return false;
  }
  return true;
}

}  // namespace

// An executable path with no directory part gives an empty string. Otherwise the result is
// normalised, uses native separators and ends in one.
std::string InstalledDataDirectory(const std::string& executablePath) {
  const std::string bin = DirectoryOf(executablePath);
  if (bin.empty()) return std::string();
  return WithSlash(
      PathText((FsPath(bin) / VEXLOR_DATA_FROM_BIN).lexically_normal().make_preferred()));
}

FillResult FillProgramDirectory(const std::string& dirIn, const std::string& installedIn) {
  FillResult result;
  const std::string dir = WithSlash(dirIn);
  const std::string installed = WithSlash(installedIn);
  // Taken before MakeDirectories, because the directory always exists afterwards; FillNotices uses
  // it to choose its wording.
  result.created = !DirectoryExists(dir);
  if (!MakeDirectories(dir)) {
    result.problems.push_back("cannot create the program directory " + dir + ": " +
                              ErrorText(errno));
    return result;
  }
  const std::vector<std::string> names = InstalledFiles(installed);
  // With nothing installed, an existing CHIPDEF.INI means the directory is already usable, so only
  // its absence is reported.
  if (names.empty()) {
    if (!FileExists(dir + "CHIPDEF.INI"))
      result.problems.push_back("no installed data in " + installed + " to fill " + dir +
                                " from: put CHIPDEF.INI and the kernels there, or name a "
                                "program directory with --program-dir or VEXLOR_HOME");
    return result;
  }

  const std::string record = dir + kInstalledRecordName;
  // Read once before the loop; new fingerprints are gathered in updates and written together at
  // the end.
  const ini::Profile recorded(record);
  std::vector<std::pair<std::string, std::string>> updates;
  for (const std::string& name : names) {
    const std::string from = installed + name;
    const std::string to = dir + name;
    // Fingerprint of the installed file, taken before any copy, so the record holds what was
    // actually handed out.
    const std::optional<std::string> print = Fingerprint(from);
    if (!print) {
      result.problems.push_back("cannot read " + from);
      continue;
    }
    if (!FileExists(to)) {
      std::string error;
      const CopyOutcome copy = CopyFileNoReplace(from, to, &error);
      // The copy never overwrites. A file that appeared after FileExists gives an outcome that
      // falls through to the comparison below.
      if (copy == CopyOutcome::Failed) {
        result.problems.push_back(error);
        continue;
      }
      if (copy == CopyOutcome::Copied) {
        result.copied.push_back(name);
        updates.emplace_back(name, *print);
        continue;
      }
      // Another of the programs copied it a moment ago: judged below like any copy.
    }
    // Empty when nothing was ever recorded; the 4095-character limit is far above a fingerprint's
    // length.
    const std::string last = recorded.GetString(kRecordSection, name, "", 4095);
    // The installed file has not changed since it was last handed out or offered, so nothing
    // happens, even if the user edited their copy.
    if (last == *print) continue;
    // The user's file still matching the record means it is unedited. An empty record never
    // matches here, so a copy from elsewhere is never replaced silently.
    if (!last.empty() && Fingerprint(to) == last) {
      // Still the copy handed out: the upgrade reaches it without a question.
      std::string error;
      if (ReplaceWithCopy(from, to, &error)) {
        result.updated.push_back(name);
        updates.emplace_back(name, *print);
      } else {
        result.problems.push_back(error);
      }
      continue;
    }
    // newer is true only when a fingerprint was recorded. Identical content is not offered, but
    // its fingerprint is still recorded.
    if (!SameContent(from, to)) result.offers.push_back({name, from, to, !last.empty()});
    // Recorded even when offered, so the same installed version is offered only once.
    updates.emplace_back(name, *print);
  }
  // Said once: a failed write only means the offer comes again next time.
  if (!updates.empty()) ini::WriteStrings(record, kRecordSection, updates);
  return result;
}

bool AdoptInstalledFile(const InstalledOffer& offer, std::string* error) {
  // A rename replaces any earlier .old file, so only the most recently replaced copy is kept.
  const std::string kept = offer.userPath + ".old";
  if (FileExists(offer.userPath) && !RenameReplacing(offer.userPath, kept)) {
    *error = "cannot rename " + offer.userPath + ": " + ErrorText(errno);
    return false;
  }
  // The copy cannot overwrite: if something recreated userPath after the rename, the copy fails
  // instead of destroying it.
  if (CopyFileNoReplace(offer.installedPath, offer.userPath, error) == CopyOutcome::Copied)
    return true;
  if (error->empty()) *error = offer.userPath + " appeared while it was being replaced";
  // The kept copy goes back only when nothing stands in its place, so a file that appeared
  // meanwhile is never overwritten.
  if (!FileExists(offer.userPath)) RenameReplacing(kept, offer.userPath);
  return false;
}

// For name X with newer set, the result reads: "a newer X is installed as <installed>; <user> is
// kept. To use the installed one: cp <installed> <user>".
std::string OfferLine(const InstalledOffer& o) {
  const std::string what = o.newer ? "a newer " + o.name + " is installed as " + o.installedPath
                                   : "the installed " + o.installedPath + " differs from yours";
  return what + "; " + o.userPath + " is kept. To use the installed one: cp " + o.installedPath +
         " " + o.userPath;
}

// Expects a non-empty list, because folder names are taken from the first offer and used for all
// of them.
std::string OfferQuestion(const std::vector<InstalledOffer>& offers) {
  std::vector<std::string> newer, differing;
  // The ternary selects which vector receives the name, splitting the offers into two sentences.
  for (const InstalledOffer& o : offers) (o.newer ? newer : differing).push_back(o.name);
  std::string text;
  if (!newer.empty())
    text += "A newer " + JoinNames(newer) + (newer.size() > 1 ? " are" : " is") +
            " installed in " + DirectoryOf(offers.front().installedPath) + ".\n";
  if (!differing.empty())
    text += "The installed " + JoinNames(differing) + " in " +
            DirectoryOf(offers.front().installedPath) +
            (differing.size() > 1 ? " differ" : " differs") + " from yours.\n";
  const std::string userDir = DirectoryOf(offers.front().userPath);
  if (offers.size() == 1)
    text += "\nUse the installed file in " + userDir + "?\nYours is kept as " +
            offers.front().name + ".old. You are not asked again.";
  else
    text += "\nUse the installed files in " + userDir +
            "?\nYours are kept under their names with .old added. You are not asked again.";
  return text;
}

std::vector<std::string> FillNotices(const std::string& dir, const std::string& installedDir,
                                     const FillResult& fill) {
  std::vector<std::string> lines;
  // Creation and copying share one line when both happened; a directory created with nothing
  // copied gets no line.
  if (fill.created && !fill.copied.empty())
    lines.push_back("program directory " + WithSlash(dir) + " created and filled from " +
                    WithSlash(installedDir));
  else if (!fill.copied.empty())
    lines.push_back("copied " + JoinNames(fill.copied) + " from " + WithSlash(installedDir) +
                    " into " + WithSlash(dir));
  if (!fill.updated.empty())
    lines.push_back("updated " + JoinNames(fill.updated) + " in " + WithSlash(dir) +
                    " to the installed version (" +
                    (fill.updated.size() > 1 ? "they were" : "it was") +
                    " as first copied, never changed)");
  // Problems follow the copy and update lines unchanged; offers are reported elsewhere.
  lines.insert(lines.end(), fill.problems.begin(), fill.problems.end());
  return lines;
}

std::string HelpFilePath(const std::string& programDir, const std::string& installedDir) {
  const std::string own = WithSlash(programDir);
  // The program directory's help wins if it has either the CHM or an HTML index. The installed
  // folder is used only if it has one of them and the program directory has neither. The returned
  // name always ends in the CHM name.
  if (FileExists(own + kHelpFile) || FileExists(own + "help/index.html") || installedDir.empty() ||
      (!FileExists(WithSlash(installedDir) + kHelpFile) &&
       !FileExists(WithSlash(installedDir) + "help/index.html")))
    return own + kHelpFile;
  return WithSlash(installedDir) + kHelpFile;
}

}  // namespace vexlor
