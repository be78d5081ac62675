// The program's start on Windows: Unicode arguments and paths, the per-user folder in
// %LOCALAPPDATA%.
#include "platform/process_start.h"

#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "platform/command_line.h"
#include "platform/program_dir.h"
#include "platform/windows/text.h"

namespace vexlor {
namespace {

std::optional<std::string> Env(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  if (!v || !*v) return std::nullopt;
  return win::Narrow(v);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  // Split here rather than by the system, whose rules join the argument after a quoted
  // folder ending in a backslash to it.
  return SplitWindowsCommandLine(win::Narrow(GetCommandLineW()));
}

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  // A program on a production line must never stop at a system dialog box (no disk in
  // drive, a crash report) waiting for somebody to click it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

bool IsInteractiveTerminal(int fd) {
  if (!_isatty(fd)) return false;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    if (buffer.size() > 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  // The long form of every part of the path (not a short 8.3 name), as a person sees it.
  std::wstring full(buffer.size() + 1, L'\0');
  const DWORD n = GetLongPathNameW(buffer.c_str(), full.data(), static_cast<DWORD>(full.size()));
  if (n > 0 && n < full.size()) {
    full.resize(n);
    return win::Narrow(full);
  }
  return win::Narrow(buffer);
}

ProgramDirInputs ProgramDirInputsNow(const std::optional<std::string>& option) {
  ProgramDirInputs in;
  in.option = option;
  in.vexlorHome = Env(L"VEXLOR_HOME");
  in.executablePath = ExecutablePath();
  // The per-user folder: %LOCALAPPDATA%\vexlor (settings of one machine, not roaming).
  in.xdgDataHome = Env(L"LOCALAPPDATA");
  return in;
}

}  // namespace vexlor
