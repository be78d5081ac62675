// What every start of vexlor shares, window or not: its command line, its help text,
// and the program directory with the newer installed files it may offer.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/program_dir.h"
#include "platform/ui_port.h"

namespace vexlor {

// `vexlor [--program-dir DIR] [--window [FILE] | HEX [comN] [reset|no_reset]]`
struct ProgramArgs {
  std::optional<std::string> programDir;  // --program-dir DIR (or --program-dir=DIR)
  bool help = false;                      // --help or -h alone
  bool version = false;                   // --version alone
  bool window = false;                    // --window: the window even with a file
  std::optional<std::string> windowFile;  // its file, taken as if dropped on the window
  std::vector<std::string> batchArgs;     // the rest; any puts the program in batch mode
  std::string error;                      // a wrong command line, for a person
  // A hex file came with a word batch mode does not know: a run that was meant, refused.
  bool batchWordsRefused = false;
};
ProgramArgs ParseProgramArgs(const std::vector<std::string>& args);

// The --help text, ending with the program directory this start would use.
std::string ProgramUsage(const ProgramDirChoice& choice, bool hasWindow);

// How the program directory would be chosen now, as --help says it.
std::string ProgramDirLine(const ProgramDirChoice& choice);

// The program directory of a start without a window: notices (copies, offers, problems)
// as lines "tool: ..." on err; nullopt after a line saying why there is none.
std::optional<std::string> OpenProgramDirForTool(const ProgramDirInputs& in,
                                                 const std::string& tool, std::ostream& err);

// The window's offer of newer installed files: one question; Yes takes them all (the
// user's copies kept as NAME.old), a failure is shown. True when they were taken.
bool OfferInstalledFiles(UiPort& ui, const std::vector<InstalledOffer>& offers);

}  // namespace vexlor
