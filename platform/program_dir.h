// The program directory: every data file (CHIPDEF.INI, Customize.ini, DATAFILE.TXT,
// MESSFILE.TXT, kernels, logs) lives in one directory. It is chosen, in this order, by
// --program-dir or VEXLOR_HOME, then the executable's own folder when CHIPDEF.INI is
// there (a portable folder, or the build's bin/), and otherwise the per-user folder
// $XDG_DATA_HOME/vexlor, which is filled from the installed data on first use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/installed_data.h"

namespace vexlor {

// Longest executable path accepted; a path this long or longer is refused at start-up.
constexpr size_t kMaxModulePath = 260;

// The canonical directory of the running executable with a trailing '/', or nullopt when
// its path is kMaxModulePath characters or longer (or cannot be found).
std::optional<std::string> ProgramDirectory();

// Same rule for a given executable path (for tests).
std::optional<std::string> DirectoryOfModule(const std::string& modulePath);

// The canonical path of the running executable; empty when it cannot be found.
std::string ExecutablePath();

enum class ProgramDirSource {
  Option,       // --program-dir DIR
  Environment,  // VEXLOR_HOME
  Executable,   // the executable's folder, which holds CHIPDEF.INI
  PerUser,      // $XDG_DATA_HOME/vexlor (default ~/.local/share/vexlor)
};

// Everything the choice depends on.
struct ProgramDirInputs {
  std::optional<std::string> option;       // --program-dir
  std::optional<std::string> vexlorHome;   // VEXLOR_HOME
  std::string executablePath;              // canonical; empty when unknown
  std::optional<std::string> xdgDataHome;  // XDG_DATA_HOME
  std::optional<std::string> home;         // HOME, or the password entry's directory
};
// The inputs of this process; option is the --program-dir value, if any.
ProgramDirInputs ProgramDirInputsNow(const std::optional<std::string>& option);

enum class ProgramDirError { None, PathTooLong, NoSuchDirectory, NoHome, CannotCreate };

struct ProgramDirChoice {
  ProgramDirError error = ProgramDirError::None;
  std::string problem;  // what went wrong, for a person; empty without an error
  std::string dir;      // with a trailing '/'
  ProgramDirSource source = ProgramDirSource::Executable;
  // The installed data (<prefix>/share/vexlor/) beside the executable's bin/; the
  // per-user folder is filled from it. Set whatever the source.
  std::string installedData;
  bool ok() const { return error == ProgramDirError::None; }
};

// The rule alone: no directory is created or filled.
ProgramDirChoice ChooseProgramDirectory(const ProgramDirInputs& in);

// How the choice was made, for --help and the about box ("from VEXLOR_HOME").
std::string ProgramDirSourceText(ProgramDirSource source);

// A program's start: the choice, and for the per-user folder its creation and filling.
struct OpenedProgramDir {
  ProgramDirChoice choice;
  FillResult fill;  // what the filling did (per-user folder only)
};
OpenedProgramDir OpenProgramDirectory(const ProgramDirInputs& in);

// The part after the last '/'; a path without one is returned whole. A backslash is an
// ordinary character of a Linux file name.
std::string FileNameOf(const std::string& path);
// The directory part with its trailing separator; empty when there is none.
std::string DirectoryOf(const std::string& path);

bool FileExists(const std::string& path);       // exists and is not a directory
bool DirectoryExists(const std::string& path);

// Case-insensitive test of the last four characters against ".bin".
bool IsBinaryFileName(const std::string& path);

}  // namespace vexlor
