// The program's start on Linux.
#include "platform/process_start.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/program_dir.h"

namespace vexlor {
namespace {

// Unset and empty variables are both treated as absent, so an empty HOME falls back to the
// password entry.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // Drops argv[0] and passes the rest through unchanged.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void PrepareConsole() {}

bool IsInteractiveTerminal(int fd) { return ::isatty(fd) == 1; }

std::string ExecutablePath() {
  char buf[PATH_MAX + 1];
  // One byte is kept for the terminator; a failed readlink gives an empty path, which
  // ProgramDirectory treats as unknown.
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  char real[PATH_MAX + 1];
  // Resolves any remaining links; if that fails, the readlink result is used as it is.
  return ::realpath(buf, real) ? std::string(real) : std::string(buf);
}

ProgramDirInputs ProgramDirInputsNow(const std::optional<std::string>& option) {
  ProgramDirInputs in;
  in.option = option;
  in.vexlorHome = Env("VEXLOR_HOME");
  in.executablePath = ExecutablePath();
  in.xdgDataHome = Env("XDG_DATA_HOME");
  in.home = Env("HOME");
  if (!in.home) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
      in.home = std::string(pw->pw_dir);
  }
  return in;
}

}  // namespace vexlor
