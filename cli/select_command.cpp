// vexlor-cli select: the window's choices of chip, crystal, hex file and parameter file
// from the command line, for stations set up by script. The program starts as the window
// starts, the choices go through the window's own handlers with the window's checks, and
// DATAFILE.TXT ends up exactly as those choices made in the window leave it.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/batch_ui.h"
#include "app/writer_dialog.h"
#include "cli/commands.h"
#include "hexfile/elf_reader.h"
#include "hexfile/hex_format.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/native_serial.h"
#include "platform/program_dir.h"
#include "platform/stored_path.h"
#include "sectors/recent_files.h"

namespace vexlor::cli {

namespace {

constexpr const char* kTool = "vexlor-cli select";

struct Options {
  std::optional<std::string> chip, crystal, hex, param, programDir;
};

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::ostream& err) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::optional<std::string> value;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
    }
    std::optional<std::string>* target = a == "--chip"          ? &o.chip
                                         : a == "--crystal"     ? &o.crystal
                                         : a == "--hex"         ? &o.hex
                                         : a == "--param"       ? &o.param
                                         : a == "--program-dir" ? &o.programDir
                                                                : nullptr;
    if (!target) {
      err << kTool << ": unknown " << (a.size() > 1 && a[0] == '-' ? "option" : "argument")
          << " '" << args[i] << "'\n";
      return false;
    }
    // "--chip --hex x" is a forgotten value, not a chip named "--hex".
    if (!value && i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) value = args[++i];
    if (!value || value->empty()) {
      err << kTool << ": " << a << " needs a value\n";
      return false;
    }
    *target = value;
  }
  return true;
}

// path made absolute and normal, as a file chooser gives it.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(FsPath(path), ec);
  return ec ? path : PathText(p.lexically_normal());
}

// A file the window's chooser would accept: one that exists, and a path DATAFILE.TXT
// can give back whole.
std::optional<std::string> CheckedFile(const std::string& given, const char* what,
                                       std::ostream& err) {
  const std::string path = AbsolutePath(given);
  if (!FileExists(path)) {
    err << kTool << ": no " << what << " '" << given << "'\n";
    return std::nullopt;
  }
  if (const std::string problem = StoredPathProblem(path); !problem.empty()) {
    err << kTool << ": the " << what << " cannot be kept: " << problem << "\n";
    return std::nullopt;
  }
  return path;
}

void Show(const WriterDialog& d, std::ostream& out) {
  out << "chip            " << d.chip.name << "\n";
  const auto& labels = d.chip.clockLabels;
  out << "crystal         "
      << (d.crystalIndex >= 0 && d.crystalIndex < static_cast<int>(labels.size())
              ? labels[static_cast<size_t>(d.crystalIndex)]
              : std::string("(none)"))
      << "\n";
  out << "hex file        " << (d.traits().fixedWindow ? d.hexFileName : d.hexFilePath) << "\n";
  out << "parameter file  " << d.parameterFilePath << "\n";
}

}  // namespace

void SelectHelp(std::ostream& out) {
  out << "usage: vexlor-cli select [--chip NAME] [--crystal N|LABEL] [--hex FILE]\n"
         "                        [--param FILE.prm] [--program-dir DIR]\n"
         "\n"
         "Makes the window's choices from the command line and records them in DATAFILE.TXT\n"
         "exactly as the window does, for the next start of the window, batch mode and\n"
         "vexlor-cli run. Without options it shows the current choices.\n"
         "\n"
         "  --chip NAME        the chip as CHIPDEF.INI names it (any case)\n"
         "  --crystal N|LABEL  the crystal of that chip, as its label (12MHz) or index from 0\n"
         "  --hex FILE         the hex (or .bin) file to program; it must exist\n"
         "  --param FILE.prm   the parameter file; it must exist\n"
         "  --program-dir DIR  where CHIPDEF.INI and DATAFILE.TXT are; default: as for vexlor\n"
         "                     (VEXLOR_HOME, the folder of vexlor-cli when CHIPDEF.INI is\n"
         "                     there, else the per-user folder)\n"
         "Each also as --name=value. The checks come first: an unknown chip, a crystal the\n"
         "chip lacks or a missing file writes nothing.\n"
         "\n"
         "Exit status: 0 recorded, 1 the program could not start (CHIPDEF.INI) or\n"
         "DATAFILE.TXT could not be written (the reason is printed), 2 bad command line\n"
         "or a choice the window would not take.\n"
         "\n"
         "example: vexlor-cli select --chip RZ62400 --crystal 12MHz --hex app.mhx --param a.prm\n";
}

int RunSelect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  if (!ParseOptions(args, o, err)) return kExitUsage;
  const std::optional<std::string> dir = OpenProgramDir(o.programDir, kTool, err);
  if (!dir) return o.programDir ? kExitUsage : kExitFailed;

  // The window's start-up, without a window: boxes become lines on standard error.
  BatchUi ui(BatchUi::FromStreams());
  RealClock clock;
  NativeSerialDevice device;
  WriterDialog d(*dir, {}, ui, device, clock);
  if (!d.Initialise()) return kExitFailed;

  // Every check before anything is written.
  int chip = d.chipIndex;
  if (o.chip) {
    chip = FindChip(d.chipList, *o.chip);
    if (chip < 0) {
      err << kTool << ": no chip '" << *o.chip << "' in " << d.chipdefPath << "; it lists:";
      for (const std::string& name : d.chipList) err << " '" << name << "'";
      err << "\n";
      // A section of that name whose keys do not do: say which.
      if (const std::string why = WhyNotListed(d.chipdefPath, *o.chip); !why.empty())
        err << kTool << ": " << why << "\n";
      return kExitUsage;
    }
  }
  const ChipDefinition chosen = SelectChip(d.chipdefPath, d.chipList[static_cast<size_t>(chip)]);
  std::optional<int> crystal;
  if (o.crystal) {
    crystal = FindCrystal(chosen, *o.crystal);
    if (*crystal < 0) {
      err << kTool << ": " << chosen.name << " has no crystal '" << *o.crystal
          << "'; give a label or an index from 0:";
      for (size_t i = 0; i < chosen.clockLabels.size(); ++i)
        err << " " << i << "=" << chosen.clockLabels[i];
      err << "\n";
      return kExitUsage;
    }
  }
  if ((o.hex || o.param) && TraitsOf(chosen.name).fixedWindow) {
    err << kTool << ": " << chosen.name
        << " works on its fixed hex file and window; the window takes no hex or parameter file "
           "for it\n";
    return kExitUsage;
  }
  std::optional<std::string> hex, param;
  if (o.hex && !(hex = CheckedFile(*o.hex, "hex file", err))) return kExitUsage;
  // Recorded, it would fail only at the next Full Operation, on the line.
  if (hex && HexFormatOf(*hex) == HexFormat::Elf) {
    if (const std::string why = ElfUnreadableReason(*hex); !why.empty()) {
      err << kTool << ": " << why << "\n";
      return kExitUsage;
    }
  }
  if (o.param && !(param = CheckedFile(*o.param, "parameter file", err))) return kExitUsage;

  if (!o.chip && !o.crystal && !o.hex && !o.param) {
    out << "current choices (" << RecentFile(*dir) << "):\n";
    Show(d, out);
    return kExitOk;
  }

  // The window's own handlers, each of which records the choice as it is made; here
  // they are gathered and written at once, so a kill never leaves half of them.
  d.holdRecentWrites = true;
  if (o.chip) d.OnChipChanged(chip);
  if (crystal) d.OnCrystalChanged(*crystal);
  if (hex) d.DropFiles({*hex});
  if (param) {
    d.parameterFilePath = *param;
    d.parameterFileName = FileNameOf(*param);
    d.SaveRecentParameterFile();
  }
  d.SaveHeldRecentChoices();
  if (!d.recentSaveFailure.empty()) {
    err << kTool << ": cannot save " << RecentFile(*dir) << ": " << d.recentSaveFailure << "\n";
    return kExitFailed;
  }
  out << "recorded in " << RecentFile(*dir) << ":\n";
  Show(d, out);
  return kExitOk;
}

}  // namespace vexlor::cli
