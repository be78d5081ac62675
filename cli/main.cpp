// vexlor-cli: tools for the programmer's files and the flash commands, one verb per task.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/process_start.h"
#include "platform/version.h"

namespace {

using vexlor::cli::kExitOk;
using vexlor::cli::kExitUsage;

// One row of kVerbs: the name matched against the first argument, the line Usage prints, and the
// two functions main dispatches to.
struct Verb {
  const char* name;
  const char* summary;
  int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
  void (*help)(std::ostream& out);
};

// New verbs are added here.
constexpr Verb kVerbs[] = {
    {"convert", "convert a hex or binary file the way the programmer reads and writes it",
     vexlor::cli::RunConvert, vexlor::cli::ConvertHelp},
    {"run", "run flash commands on the board (download, erase, blank, program, read, full)",
     vexlor::cli::RunFlashCommands, vexlor::cli::RunHelp},
    {"gang", "run the same flash commands on several boards at once, one per port",
     vexlor::cli::RunGang, vexlor::cli::GangHelp},
    {"ports", "show the COM ports, map one to a device, or choose the one to use",
     vexlor::cli::RunPorts, vexlor::cli::PortsHelp},
    {"select", "choose the chip, crystal, hex file and parameter file, as the window does",
     vexlor::cli::RunSelect, vexlor::cli::SelectHelp},
};

// Linear search by exact, case-sensitive name; nullptr tells main the verb is unknown.
const Verb* FindVerb(const std::string& name) {
  for (const Verb& v : kVerbs)
    if (name == v.name) return &v;
  return nullptr;
}

void Usage(std::ostream& out) {
  out << "Usage: vexlor-cli VERB [ARGS...]\n"
         "  or:  vexlor-cli help VERB | VERB --help\n"
         "  or:  vexlor-cli --version\n\nverbs:\n";
  for (const Verb& v : kVerbs) {
    const std::string name = v.name;
    // Pads names to nine characters so the summaries line up: "run" gets 6 spaces, and a name of
    // nine or more characters gets a single space.
    out << "  " << name << std::string(name.size() < 9 ? 9 - name.size() : 1, ' ') << v.summary
        << "\n";
  }
}

void Help(std::ostream& out) {
  Usage(out);
  out << "\nThe verbs that use the board or the settings find CHIPDEF.INI, the kernels,\n"
         "Customize.ini and MESSFILE.TXT in the program directory: --program-dir DIR, else\n"
         "VEXLOR_HOME, else the folder of vexlor-cli when CHIPDEF.INI is there, else\n"
         "$XDG_DATA_HOME/vexlor (default ~/.local/share/vexlor), made at the first start and\n"
         "filled from the installed data (vexlor --help tells more).\n\n"
      << vexlor::cli::ProgramDirInUse() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  vexlor::PrepareConsole();
  std::vector<std::string> args = vexlor::CommandLineArguments(argc, argv);
  // No arguments at all is a usage error: the verb list goes to standard error with the usage
  // status.
  if (args.empty()) {
    Usage(std::cerr);
    return kExitUsage;
  }
  const std::string first = args.front();
  if (first == "--version") {
    std::cout << vexlor::VersionLine("vexlor-cli");
    return kExitOk;
  }
  // --version and help are recognised only as the first argument. "help VERB" shows that verb's
  // help, and plain help shows the general one.
  if (first == "--help" || first == "-h" || first == "help") {
    if (first == "help" && args.size() > 1) {
      if (const Verb* v = FindVerb(args[1])) {
        v->help(std::cout);
        return kExitOk;
      }
      std::cerr << "vexlor-cli: unknown verb '" << args[1] << "'\n";
      return kExitUsage;
    }
    Help(std::cout);
    return kExitOk;
  }
  const Verb* verb = FindVerb(first);
  if (!verb) {
    std::cerr << "vexlor-cli: unknown verb '" << first << "'\n";
    Usage(std::cerr);
    return kExitUsage;
  }
  // The verb's own handler sees only the arguments after its name.
  args.erase(args.begin());
  // A --help or -h anywhere after the verb wins over everything else, even where it would
  // otherwise be an option's value, and nothing is run.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      verb->help(std::cout);
      return kExitOk;
    }
  }
  // The verb's return value becomes the process exit status.
  return verb->run(args, std::cout, std::cerr);
}
