/*
 * Turns the arguments of a run into RunOptions and maps command words to a fixed table; it also
 * turns a result file into one line and makes paths absolute. An option takes its value either as
 * the next argument or after "=", while the two flags take none. The first bad argument prints one
 * message to err and stops the parse with false. Commands are kept in the order given, repeats
 * included, and at least one is required.
 */
#include "cli/run_options.h"

#include <strings.h>

#include <filesystem>
#include <system_error>

#include "app/batch_result.h"
#include "app/batch_ui.h"
#include "feedback/messages.h"
#include "platform/file_system.h"
#include "platform/program_dir.h"

namespace vexlor::cli {

namespace {

// Words are matched in any case; the title is what the run's phase events name.
constexpr FlashCommand kCommands[] = {
    {"download", "Download", Control::Download},
    {"erase", "Erase", Control::Erase},
    {"blank", "Blank Check", Control::BlankCheck},
    {"program", "Program & Verify", Control::ProgramVerify},
    {"read", "Read & Compare", Control::ReadCompare},
    {"full", "Full Operation", Control::FullOperation},
};

// A result file beside MESSFILE.TXT: only such a name, so that a slip on the command line
// cannot replace CHIPDEF.INI or a kernel with a result.
bool IsResultFileName(const std::string& name) {
  // Twelve is "MESSFILE" plus ".TXT", so MESSFILE.TXT itself passes, as does messfile2.txt;
  // sub/MESSFILE.TXT fails on the slash.
  return name.size() >= 12 && name.find('/') == std::string::npos &&
         strncasecmp(name.c_str(), "MESSFILE", 8) == 0 &&
         strcasecmp(name.c_str() + name.size() - 4, ".TXT") == 0;
}

}  // namespace

const FlashCommand* FindCommand(const std::string& word) {
  for (const FlashCommand& c : kCommands)
    if (strcasecmp(word.c_str(), c.word) == 0) return &c;
  return nullptr;
}

bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& o, std::ostream& err,
                     const char* tool) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::optional<std::string> inlineValue;
    // Only arguments starting with "--" are split, at the first '=': "--hex=a=b" gives the value
    // "a=b".
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      inlineValue = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
    }
    // Taking the next argument advances i, so that argument is not parsed again; one starting with
    // "--" is still taken as the value.
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 >= args.size()) {
        err << tool << ": " << a << " needs a value\n";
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
      // Rejects an empty value, such as "--hex=".
      if ((*target)->empty()) {
        err << tool << ": " << a << " needs a value\n";
        return false;
      }
    } else if (a == "--com") {
      const std::optional<std::string> v = value();
      if (!v) return false;
      // Only one digit 1 to 8 passes, so "10" and "0" fail, and com then holds 1 to 8.
      if (v->size() != 1 || (*v)[0] < '1' || (*v)[0] > '8') {
        err << tool << ": --com takes a port number 1 to 8, not '" << *v << "'\n";
        return false;
      }
      o.com = (*v)[0] - '0';
    } else if (a == "--result-file") {
      const std::optional<std::string> v = value();
      if (!v) return false;
      if (!IsResultFileName(*v)) {
        err << tool << ": --result-file takes a file name of the form MESSFILE*.TXT, not '" << *v
            << "'\n";
        return false;
      }
      o.resultFile = *v;
    } else if (a == "--no-reset" && !inlineValue) {
      o.noReset = true;
    } else if (a == "--json" && !inlineValue) {
      o.json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // Also reached by "--json=x" or "--no-reset=x", since a flag takes no value. A lone "-" is
      // not an option and fails as an unknown command.
      err << tool << ": unknown option '" << args[i] << "'\n";
      return false;
    } else if (const FlashCommand* c = FindCommand(a)) {
      o.commands.push_back(c);
    } else {
      err << tool << ": unknown command '" << a
          << "' (commands: download, erase, blank, program, read, full)\n";
      return false;
    }
  }
  if (o.commands.empty()) {
    err << tool << ": name at least one command (download, erase, blank, program, read, full)\n";
    return false;
  }
  return true;
}

std::string ResultText(const std::string& content) {
  // An OK file gives the fixed words of a normal end. "NG reason" gives "reason", and a bare "NG"
  // gives an empty string.
  if (IsOkResult(content)) return MessageText(kMsgEndedCompletely);
  std::string text = OneLine(content);
  if (text.rfind("NG ", 0) == 0) text.erase(0, 3);
  if (text == "NG") text.clear();
  return text;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(FsPath(path), ec);
  // If the path cannot be made absolute, it is returned as given. Normalising works on the text
  // alone, so a/../b.hex becomes b.hex under the current directory.
  return ec ? path : PathText(p.lexically_normal());
}

}  // namespace vexlor::cli
