/*
 * Turns the command line into ProgramArgs, builds the --help text with the program-directory line,
 * and opens the program directory for tools and the window's offer of newer installed files.
 * ParseProgramArgs first pulls out --program-dir wherever it stands, then takes the rest as help,
 * version, window or batch mode, in that order. Batch words go through CheckBatchWords, so a
 * refused run is marked rather than falling back to the window.
 */
#include "app/program_start.h"

#include <cctype>

#include "chips/chip_definition.h"
#include "feedback/messages.h"
#include "platform/com_ports.h"

namespace vexlor {

namespace {

// Case-blind match where only word is folded, so lower must already be lowercase: "No_Reset"
// matches "no_reset".
bool SameWord(const std::string& word, const std::string& lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != lower[i]) return false;
  return true;
}

// The words after the hex file: a port (second or third), "reset", "no_reset". Anything
// else is refused: on a line a port left at its default programs another station's board.
std::string CheckBatchWords(const std::vector<std::string>& words) {
  // Index 0 is the hex file and is skipped. An empty result means every word was accepted, which
  // also holds for a hex file given alone or for no words at all.
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (SameWord(w, "reset") || SameWord(w, "no_reset")) continue;
    // A negative number gives the serial-port refusal, a positive one is a port, and zero falls
    // through to the unknown-word refusal.
    const int port = ComWordNumber(w);
    if (port < 0)
      return "'" + w + "' is no serial port (com1 to com" + std::to_string(kMaxComPort) + ")";
    // The port may sit at index 1 or 2 only: {HEX, reset, com3} passes, {HEX, reset, no_reset,
    // com3} is refused at i = 3.
    if (port > 0 && i > 2)
      return "'" + w + "' comes too late: the port is the second or third argument";
    if (port > 0) continue;
    return "unknown word '" + w + "' after the hex file (the port com1 to com" +
           std::to_string(kMaxComPort) + ", reset or no_reset)";
  }
  return "";
}

}  // namespace

ProgramArgs ParseProgramArgs(const std::vector<std::string>& args) {
  ProgramArgs a;
  std::vector<std::string> rest;
  // --program-dir is taken out before anything else, so it may come anywhere; when it is given
  // twice, the last one wins.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--program-dir") {
      if (i + 1 >= args.size()) {
        a.error = "--program-dir needs a directory";
        return a;
      }
      a.programDir = args[++i];
    } else if (arg.rfind("--program-dir=", 0) == 0) {
      // 14 is the length of "--program-dir=", so the value is everything after the equals sign.
      a.programDir = arg.substr(14);
    } else {
      rest.push_back(arg);
    }
  }
  // Catches "--program-dir=" with nothing after it, which the loop accepted.
  if (a.programDir && a.programDir->empty()) {
    a.error = "--program-dir needs a directory";
    return a;
  }
  // Help and version count only when they are the only remaining word; "--help x.mhx" falls
  // through to the option check and is refused.
  if (rest.size() == 1 && (rest[0] == "--help" || rest[0] == "-h")) {
    a.help = true;
    return a;
  }
  if (rest.size() == 1 && rest[0] == "--version") {
    a.version = true;
    return a;
  }
  // --window must come first and leaves batchArgs empty, so the words after its one file are never
  // checked as batch words.
  if (!rest.empty() && rest[0] == "--window") {
    a.window = true;
    if (rest.size() > 2) {
      a.error = "--window takes at most one file";
      return a;
    }
    if (rest.size() == 2) a.windowFile = rest[1];
    return a;
  }
  // The hex file comes first; a word that looks like an option there is a mistake (a
  // file named so can be given as ./NAME).
  if (!rest.empty() && rest[0].size() > 1 && rest[0][0] == '-') {
    a.error = "unknown option '" + rest[0] + "'";
    return a;
  }
  a.error = CheckBatchWords(rest);
  if (!a.error.empty()) {
    a.batchWordsRefused = true;
    return a;
  }
  // An empty rest leaves batchArgs empty with no error, which the callers take as no batch run.
  a.batchArgs = rest;
  return a;
}

std::string ProgramDirLine(const ProgramDirChoice& c) {
  if (!c.ok()) return "Program directory: none (" + c.problem + ")";
  std::string line = "Program directory in use: " + c.dir + " (" + ProgramDirSourceText(c.source);
  // A per-user directory that does not exist yet is reported as one that will be made and filled
  // from the installed data.
  if (c.source == ProgramDirSource::PerUser && !DirectoryExists(c.dir))
    line += "; made and filled from " + c.installedData + " at the first start";
  return line + ")";
}

// hasWindow adds the --window usage line, its option and the sentence about opening the window;
// the headless build passes false.
std::string ProgramUsage(const ProgramDirChoice& choice, bool hasWindow) {
  std::string text =
      "Usage: vexlor [--program-dir DIR] HEX [comN] [reset|no_reset]\n";
  if (hasWindow)
    text +=
        "  or:  vexlor [--program-dir DIR] [--window [FILE]]\n";
  text +=
      "\n"
      "Programs the on-chip flash of a microcontroller over a serial port.\n";
  if (hasWindow)
    text +=
        "Without a hex file, or with --window, it opens the window.\n";
  text +=
      "With a hex file it runs Full Operation unattended (batch mode): it downloads the\n"
      "kernel, erases when the flash is not blank, checks it blank and programs and\n"
      "verifies HEX (S-format; Intel HEX for .hex/.ihx, ELF for .elf/.axf, raw binary\n"
      "for .bin), with no window.\n"
      "The chip, crystal and parameter file are the last ones chosen in the window\n"
      "(DATAFILE.TXT in the program directory).\n"
      "\n"
      "Options:\n"
      "  --program-dir DIR  use DIR as the program directory (see below)\n";
  if (hasWindow)
    text +=
        "  --window [FILE]    open the window even when a file is named; FILE becomes the\n"
        "                     hex file as if it were dropped on the window\n";
  text +=
      "  -h, --help         show this text\n"
      "  --version          show the version\n"
      "\n"
      "Batch mode arguments:\n"
      "  comN               com1..com256: the serial port, mapped to a device in\n"
      "                     Customize.ini ([Ports] COM1=/dev/ttyUSB0); with HEX alone the\n"
      "                     port comes from Customize.ini; any other word is refused\n"
      "  reset              ask for the board's reset before the download\n"
      "  no_reset           do not ask; with two or more arguments and neither word there\n"
      "                     is no prompt either\n"
      "\n"
      "The outcome is written to MESSFILE.TXT in the program directory: \"OK\", or \"NG\" and\n"
      "the reason; it says NG from the moment a run starts. The exit status is 0 for OK and\n"
      "1 otherwise.\n"
      "\n"
      "Program directory:\n"
      "CHIPDEF.INI, the kernels, Customize.ini, DATAFILE.TXT, MESSFILE.TXT and the test aids\n"
      "TIMETEST.TXT and CRCTEST.TXT lie in one directory, the first of these:\n"
      "  --program-dir DIR  the directory named on the command line\n"
      "  VEXLOR_HOME        the directory this environment variable names\n"
      "  own folder         the folder of the program itself, when CHIPDEF.INI is there\n"
      "                     (a portable folder, or bin/ of a build)\n"
      "  per-user folder    $XDG_DATA_HOME/vexlor (default ~/.local/share/vexlor), made at\n"
      "                     the first start and filled from the installed data\n"
      "                     (share/vexlor beside the program's bin/); a newer installed\n"
      "                     file replaces a copy there that was never changed, and is\n"
      "                     offered once where the copy was edited\n"
      "\n" +
      ProgramDirLine(choice) + "\n";
  return text;
}

std::optional<std::string> OpenProgramDirForTool(const ProgramDirInputs& in,
                                                 const std::string& tool, std::ostream& err) {
  const OpenedProgramDir opened = OpenProgramDirectory(in);
  const ProgramDirChoice& c = opened.choice;
  // Fill notices and offers are printed even when the directory is usable.
  for (const std::string& line : FillNotices(c.dir, c.installedData, opened.fill))
    err << tool << ": " << line << "\n";
  for (const InstalledOffer& o : opened.fill.offers) err << tool << ": " << OfferLine(o) << "\n";
  if (c.ok()) return c.dir;
  // A CannotCreate error with recorded fill problems prints no line of its own here; a too-long
  // path is prefixed with kPathTooLong.
  if (c.error == ProgramDirError::PathTooLong)
    err << tool << ": " << kPathTooLong << " (" << c.problem << ")\n";
  else if (c.error != ProgramDirError::CannotCreate || opened.fill.problems.empty())
    err << tool << ": " << c.problem << "\n";
  // Flushed so that the reason is out before the caller exits with nullopt.
  err.flush();
  return std::nullopt;
}

bool OfferInstalledFiles(UiPort& ui, const std::vector<InstalledOffer>& offers) {
  // With nothing to offer, no question is asked.
  if (offers.empty()) return false;
  if (ui.MessageBox(OfferQuestion(offers), kAppCaption, Buttons::YesNo, Icon::Question,
                    Owner::Desktop) != Answer::Yes)
    return false;
  std::string failures;
  // Every offer is tried even after one fails, and each error becomes one line; the result is true
  // only when none failed.
  for (const InstalledOffer& o : offers) {
    std::string error;
    if (!AdoptInstalledFile(o, &error)) failures += error + "\n";
  }
  if (failures.empty()) return true;
  ui.MessageBox("Not every installed file could be taken:\n" + failures, kAppCaption,
                Buttons::Ok, Icon::Exclamation, Owner::Desktop);
  return false;
}

}  // namespace vexlor
