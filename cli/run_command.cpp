// vexlor-cli run: the flash commands of the window, one after another, with nobody at
// the screen. Each runs through the same handler its button runs, over the real serial
// link, with batch mode's answers to the questions on the way; the run stops at the first
// command that does not end with its own success report.
#include <strings.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "app/batch_main.h"
#include "app/batch_result.h"
#include "app/batch_ui.h"
#include "app/writer_dialog.h"
#include "cli/commands.h"
#include "feedback/messages.h"
#include "platform/clock.h"
#include "platform/program_dir.h"
#include "platform/termios_serial.h"
#include "sectors/recent_files.h"

namespace vexlor::cli {

namespace {

constexpr const char* kTool = "vexlor-cli run";

struct FlashCommand {
  const char* word;   // on the command line
  const char* title;  // as the window's button says it
  Control control;
  int successId;  // the report that ends the command normally
};

constexpr FlashCommand kCommands[] = {
    {"download", "Download", Control::Download, 307},
    {"erase", "Erase", Control::Erase, 301},
    {"blank", "Blank Check", Control::BlankCheck, 302},
    {"program", "Program & Verify", Control::ProgramVerify, 303},
    {"read", "Read & Compare", Control::ReadCompare, 305},
    {"full", "Full Operation", Control::FullOperation, 306},
};

const FlashCommand* FindCommand(const std::string& word) {
  for (const FlashCommand& c : kCommands)
    if (strcasecmp(word.c_str(), c.word) == 0) return &c;
  return nullptr;
}

struct Options {
  std::vector<const FlashCommand*> commands;
  std::optional<std::string> hex, param, chip, crystal, programDir;
  std::optional<int> com;
  bool noReset = false;
};

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::ostream& err) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::optional<std::string> inlineValue;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      inlineValue = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
    }
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 >= args.size()) {
        err << kTool << ": " << a << " needs a value\n";
        return std::nullopt;
      }
      return args[++i];
    };
    std::optional<std::string>* target = a == "--hex"           ? &o.hex
                                         : a == "--param"       ? &o.param
                                         : a == "--chip"        ? &o.chip
                                         : a == "--crystal"     ? &o.crystal
                                         : a == "--program-dir" ? &o.programDir
                                                                : nullptr;
    if (target) {
      *target = value();
      if (!*target) return false;
      if ((*target)->empty()) {
        err << kTool << ": " << a << " needs a value\n";
        return false;
      }
    } else if (a == "--com") {
      const std::optional<std::string> v = value();
      if (!v) return false;
      if (v->size() != 1 || (*v)[0] < '1' || (*v)[0] > '8') {
        err << kTool << ": --com takes a port number 1 to 8, not '" << *v << "'\n";
        return false;
      }
      o.com = (*v)[0] - '0';
    } else if (a == "--no-reset" && !inlineValue) {
      o.noReset = true;
    } else if (a.size() > 1 && a[0] == '-') {
      err << kTool << ": unknown option '" << args[i] << "'\n";
      return false;
    } else if (const FlashCommand* c = FindCommand(a)) {
      o.commands.push_back(c);
    } else {
      err << kTool << ": unknown command '" << a
          << "' (commands: download, erase, blank, program, read, full)\n";
      return false;
    }
  }
  if (o.commands.empty()) {
    err << kTool << ": name at least one command (download, erase, blank, program, read, full)\n";
    return false;
  }
  return true;
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// The chip and crystal named on the command line, as the lists would select them. The
// choice holds for this run only: DATAFILE.TXT keeps the window's own choice.
bool ApplySelection(WriterDialog& d, const Options& o, std::ostream& err) {
  if (o.chip) {
    const int found = FindChip(d.chipList, *o.chip);
    if (found < 0) {
      err << kTool << ": no chip '" << *o.chip << "' in " << d.chipdefPath << "; it lists:";
      for (const std::string& name : d.chipList) err << " '" << name << "'";
      err << "\n";
      return false;
    }
    d.chipIndex = found;
    d.chip = SelectChip(d.chipdefPath, d.chipList[static_cast<size_t>(found)]);
    d.crystalIndex = ClampCrystalIndex(d.crystalIndex, d.chip);
  }
  if (o.crystal) {
    const std::vector<std::string>& labels = d.chip.clockLabels;
    const int found = FindCrystal(d.chip, *o.crystal);
    if (found < 0) {
      err << kTool << ": " << d.chip.name << " has no crystal '" << *o.crystal
          << "'; give a label or an index from 0:";
      for (size_t i = 0; i < labels.size(); ++i) err << " " << i << "=" << labels[i];
      err << "\n";
      return false;
    }
    d.crystalIndex = found;
  }
  if (o.param) {
    d.parameterFilePath = Absolute(*o.param);
    d.parameterFileName = FileNameOf(d.parameterFilePath);
  }
  // The rest of start-up again, for the new chip and parameter file.
  d.LoadParameterFile();
  d.UpdateChipDisplay();
  d.StateToControls();
  return true;
}

// Why the window would not offer the command now.
std::string NotOfferedReason(const WriterDialog& d, const FlashCommand& c) {
  std::string why = std::string(c.title) + " is not offered now: ";
  const bool writes = c.control == Control::Erase || c.control == Control::ProgramVerify ||
                      c.control == Control::FullOperation;
  if (writes && !d.writeEnable && !d.traits().fixedWindow)
    return why + "the parameter file does not allow writing (WRITE_ENABLE=1)";
  if (!d.kernelLoaded) return why + "it needs a successful download earlier in this run";
  return why + "the window would not enable it";
}

}  // namespace

void RunHelp(std::ostream& out) {
  out << "usage: vexlor-cli run COMMAND... [--hex FILE] [--param FILE.prm] [--chip NAME]\n"
         "                     [--crystal N] [--com N] [--no-reset] [--program-dir DIR]\n"
         "\n"
         "Runs flash commands on the board in the order given, exactly as the window's\n"
         "buttons run them, with nobody at the screen. Commands:\n"
         "  download  Download (the kernel; the other commands except full need it first)\n"
         "  erase     Erase\n"
         "  blank     Blank Check\n"
         "  program   Program & Verify\n"
         "  read      Read & Compare\n"
         "  full      Full Operation (download, erase, blank check, program)\n"
         "\n"
         "The run stops at the first command that does not end with its success report.\n"
         "Each command's outcome is printed on standard output; questions, errors and,\n"
         "on a terminal, the progress line go to standard error.\n"
         "\n"
         "Options (each also as --name=value):\n"
         "  --hex FILE         the hex file (S-format, .hex/.ihx Intel HEX, .elf/.axf ELF or\n"
         "                     .bin); default: the window's last choice\n"
         "  --param FILE.prm   the parameter file; default: the window's last choice\n"
         "  --chip NAME        the chip as CHIPDEF.INI names it; default: the last choice\n"
         "  --crystal N        the crystal, as its label (12MHz) or index from 0\n"
         "  --com N            COM port 1 to 8 (Customize.ini [Ports] maps it to a device);\n"
         "                     default: the port Customize.ini names\n"
         "  --no-reset         no reset prompt before the download\n"
         "  --program-dir DIR  where CHIPDEF.INI, Customize.ini, DATAFILE.TXT and the kernels\n"
         "                     are; default: as for vexlor (VEXLOR_HOME, the folder of\n"
         "                     vexlor-cli when CHIPDEF.INI is there, else the per-user\n"
         "                     folder; vexlor-cli --help names the one in use)\n"
         "\n"
         "Chip, crystal and parameter file given here hold for this run only. As in batch\n"
         "mode, the reset prompt is asked on the terminal (answered OK without one), a\n"
         "block that fails its CRC is retried 3 times, and MESSFILE.TXT in the program\n"
         "directory says NG until the run ends: OK when every command ended normally,\n"
         "else NG and the failing command's report.\n"
         "\n"
         "Exit status: 0 every command ended normally, 1 one did not, 2 bad command line.\n"
         "\n"
         "example: vexlor-cli run download program read --hex app.mhx --com 1 --no-reset\n";
}

int RunFlashCommands(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  if (!ParseOptions(args, o, err)) return kExitUsage;
  const std::optional<std::string> dir = OpenProgramDir(o.programDir, kTool, err);
  if (!dir) return o.programDir ? kExitUsage : kExitFailed;

  BatchUi ui(BatchUi::FromStreams());
  if (!BeginUnattendedRun(ui, *dir, kTool)) return kExitFailed;

  // Any argument puts the dialog in batch mode (no sounds, no boxes waiting for a
  // click); the first is the hex file, "no_reset" suppresses the reset prompt.
  std::vector<std::string> dialogArgs = {o.hex ? *o.hex : ReadRecentSelection(*dir).writeFile};
  if (o.noReset) dialogArgs.push_back("no_reset");

  RealClock clock;
  TermiosSerialDevice device;
  int status = kExitFailed;
  {
    WriterDialog dialog(*dir, dialogArgs, ui, device, clock);
    if (!InitialiseUnattended(dialog, ui)) return EndUnattendedRun(ui, *dir, status, kTool);
    // Two dialog arguments would make the port COM1; the port is the user's choice.
    dialog.settings.comIndex =
        static_cast<uint8_t>(o.com ? *o.com - 1 : LoadUserSettings(*dir, {}).comIndex);
    if (!ApplySelection(dialog, o, err)) {
      WriteRunNote(*dir, "The command line named a chip or crystal that does not exist");
      EndUnattendedRun(ui, *dir, status, kTool);
      return kExitUsage;
    }

    size_t done = 0;
    for (; done < o.commands.size(); ++done) {
      const FlashCommand& c = *o.commands[done];
      if (!dialog.controls.IsEnabled(c.control)) {
        const std::string why = NotOfferedReason(dialog, c);
        WriteRunNote(*dir, why);
        out << c.word << ": NG  " << why << std::endl;
        break;
      }
      // Each command's outcome is its own: one that stops without a report must not
      // look like the one before it.
      MarkRunIncomplete(*dir);
      dialog.RunCommand(c.control);
      ui.EndProgressLine();
      const std::string result = ReadResultFile(*dir);
      const bool ok = c.control == Control::FullOperation
                          ? IsOkResult(result)
                          : IsReportOf(result, MessageText(c.successId));
      std::string shown = OneLine(result);
      if (shown.rfind("NG ", 0) == 0) shown.erase(0, 3);
      if (ok && c.control == Control::FullOperation) shown = MessageText(306);
      out << c.word << ": " << (ok ? "OK  " : "NG  ") << shown << std::endl;
      if (!ok) break;
    }
    for (size_t rest = done + 1; rest < o.commands.size(); ++rest)
      out << o.commands[rest]->word << ": not run" << std::endl;
    if (done == o.commands.size()) status = MarkRunOk(*dir) ? 0 : kExitFailed;
  }
  return EndUnattendedRun(ui, *dir, status, kTool);
}

}  // namespace vexlor::cli
