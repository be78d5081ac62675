/*
 * Decides where the program directory is and prepares it. ChooseProgramDirectory checks in a fixed
 * order: the command-line option, then VEXLOR_HOME, then the executable's folder if it holds
 * CHIPDEF.INI, then the per-user folder. The first that applies decides, and a named directory
 * that cannot be used is an error, not a fall-through. OpenProgramDirectory fills only the
 * per-user choice from the installed data. It counts a directory that still does not exist
 * afterwards as a failure. The path helpers split at the last separator.
 */
#include "platform/program_dir.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/file_system.h"

namespace vexlor {

std::optional<std::string> DirectoryOfModule(const std::string& modulePath) {
  // Paths at or over kMaxModulePath are treated as having no usable directory.
  if (modulePath.empty() || PathLength(modulePath) >= kMaxModulePath) return std::nullopt;
  std::string dir = DirectoryOf(modulePath);
  if (dir.empty()) return std::nullopt;
  return dir;
}

std::optional<std::string> ProgramDirectory() {
  const std::string path = ExecutablePath();
  if (path.empty()) return std::nullopt;
  return DirectoryOfModule(path);
}

namespace {

// An absolute, tidied form of a directory the user named, with a trailing separator.
std::string NamedDirectory(const std::string& text) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(FsPath(text), ec);
  // If absolute() fails, the text is normalised as given, which may leave it relative.
  std::string dir = PathText((ec ? FsPath(text) : p).lexically_normal().make_preferred());
  // For example, "data/./x" under the working directory /home/u becomes "/home/u/data/x/".
  if (dir.empty() || !IsPathSeparator(dir.back())) dir += kPreferredSeparator;
  return dir;
}

#ifdef _WIN32
constexpr const char* kNoPerUserFolder =
    "no program directory: LOCALAPPDATA is not set; use --program-dir or VEXLOR_HOME";
#else
constexpr const char* kNoPerUserFolder =
    "no program directory: neither XDG_DATA_HOME nor HOME is set; use --program-dir or "
    "VEXLOR_HOME";
#endif

ProgramDirChoice Fail(ProgramDirChoice c, ProgramDirError error, std::string problem) {
  c.error = error;
  c.problem = std::move(problem);
  return c;
}

}  // namespace

ProgramDirChoice ChooseProgramDirectory(const ProgramDirInputs& in) {
  ProgramDirChoice c;
  if (!in.executablePath.empty()) c.installedData = InstalledDataDirectory(in.executablePath);

  // The option beats VEXLOR_HOME when both are given; the other is ignored.
  if (in.option || in.vexlorHome) {
    const bool byOption = in.option.has_value();
    const std::string& named = byOption ? *in.option : *in.vexlorHome;
    const char* what = byOption ? "--program-dir" : "VEXLOR_HOME";
    c.source = byOption ? ProgramDirSource::Option : ProgramDirSource::Environment;
    // An empty value is an error rather than meaning the current directory.
    if (named.empty()) return Fail(c, ProgramDirError::NoSuchDirectory, std::string(what) + " is empty");
    c.dir = NamedDirectory(named);
    if (!DirectoryExists(c.dir))
      return Fail(c, ProgramDirError::NoSuchDirectory,
                  std::string(what) + ": no such directory '" + named + "'");
    // The length is checked on the absolute, normalised form, since that is the path used.
    if (c.dir.size() >= kMaxModulePath) return Fail(c, ProgramDirError::PathTooLong, "path too long: " + c.dir);
    return c;
  }

  const std::string exeDir = DirectoryOf(in.executablePath);
  // CHIPDEF.INI beside the executable makes that folder the program directory;
  // OpenProgramDirectory never fills it.
  if (!exeDir.empty() && FileExists(exeDir + "CHIPDEF.INI")) {
    c.source = ProgramDirSource::Executable;
    c.dir = exeDir;
    if (!DirectoryOfModule(in.executablePath))
      return Fail(c, ProgramDirError::PathTooLong, "path too long: " + in.executablePath);
    return c;
  }

  c.source = ProgramDirSource::PerUser;
  std::string base;
  // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
  if (in.xdgDataHome && IsAbsolutePath(*in.xdgDataHome))
    base = *in.xdgDataHome;
  else if (in.home && !in.home->empty())
    base = *in.home + "/.local/share";
  else
    return Fail(c, ProgramDirError::NoHome, kNoPerUserFolder);
  // For example, HOME=/home/u with no XDG_DATA_HOME gives /home/u/.local/share/vexlor/.
  c.dir = NamedDirectory(base + "/vexlor");
  if (c.dir.size() >= kMaxModulePath) return Fail(c, ProgramDirError::PathTooLong, "path too long: " + c.dir);
  return c;
}

std::string ProgramDirSourceText(ProgramDirSource source) {
  switch (source) {
    case ProgramDirSource::Option:
      return "from --program-dir";
    case ProgramDirSource::Environment:
      return "from VEXLOR_HOME";
    case ProgramDirSource::Executable:
      return "the program's own folder, which holds CHIPDEF.INI";
    case ProgramDirSource::PerUser:
      return "the per-user folder";
  }
  return std::string();
}

OpenedProgramDir OpenProgramDirectory(const ProgramDirInputs& in) {
  OpenedProgramDir opened;
  opened.choice = ChooseProgramDirectory(in);
  // Only the per-user folder is created and filled; named folders and the executable's folder are
  // used as they are.
  if (!opened.choice.ok() || opened.choice.source != ProgramDirSource::PerUser) return opened;
  opened.fill = FillProgramDirectory(opened.choice.dir, opened.choice.installedData);
  if (!DirectoryExists(opened.choice.dir)) {
    opened.choice.error = ProgramDirError::CannotCreate;
    // The fill's first problem usually explains why the folder is missing; otherwise a generic
    // message is used.
    opened.choice.problem = opened.fill.problems.empty() ? "cannot create " + opened.choice.dir
                                                         : opened.fill.problems.front();
  }
  return opened;
}

std::string FileNameOf(const std::string& path) {
  size_t p = LastSeparator(path);
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string DirectoryOf(const std::string& path) {
  size_t p = LastSeparator(path);
  // Keeps the trailing separator, so DirectoryOf plus FileNameOf gives back the path: "a/b.bin"
  // splits into "a/" and "b.bin".
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

bool IsBinaryFileName(const std::string& path) {
  // The check ignores case, so X.BIN counts, and so does the bare name ".bin".
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".bin";
}

}  // namespace vexlor
