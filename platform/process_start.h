// What a program takes from its start: its arguments and, for the program directory, its
// own path and the environment's folders (program_dir.h). Windows hands main() its
// arguments in the local code page; the system's Unicode copy is used there instead.
#pragma once

#include <string>
#include <vector>

namespace vexlor {

// The command-line arguments after the program name, as UTF-8 text.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Standard output and error take UTF-8 text (the Windows console otherwise shows it in
// its own code page). Nothing to do on Linux.
void PrepareConsole();

// Whether a standard stream is a terminal a person types at and reads: on Windows a
// console, not merely a character device (NUL is one too, and would be asked questions).
bool IsInteractiveTerminal(int fd);

}  // namespace vexlor
