#include "platform/command_line.h"

namespace vexlor {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(const std::string& line) {
  size_t i = 0;
  // The program name: up to the next quote when it starts with one, else to a blank;
  // backslashes are plain text in it.
  if (i < line.size() && line[i] == '"') {
    const size_t end = line.find('"', 1);
    i = end == std::string::npos ? line.size() : end + 1;
  }
  while (i < line.size() && !IsBlank(line[i])) ++i;

  std::vector<std::string> args;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') n = n / 2 + n % 2;
        arg.append(n, '\\');
      } else if (line[i] == '"') {
        quoted = !quoted;
        ++i;
      } else {
        arg += line[i++];
      }
    }
    args.push_back(arg);
  }
}

}  // namespace vexlor
