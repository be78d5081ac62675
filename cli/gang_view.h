// What `vexlor-cli gang` knows of each board, taken from the JSON events of its run, and
// the one line it shows for it: live on a terminal, once at the end on a pipe.
#pragma once

#include <cstdint>
#include <string>

#include "cli/json_lines.h"

namespace vexlor::cli {

struct PortStatus {
  int port = 0;
  std::string command;  // the command running ("full", "program", ...)
  std::string step;     // the progress window's text ("Full Operation - Programming")
  int64_t done = 0, total = 0;  // bar steps
  int sector = -1;              // sector by sector: the one the bar shows
  double bytesPerSecond = -1;   // -1: not known yet
  int64_t secondsLeft = -1;
  bool ended = false;
  bool ok = false;
  std::string outcome;  // the result file's text in one line, once ended
  double elapsedSeconds = 0;
};

// Takes in one event of the board's run (events of other kinds or ports are ignored).
void ApplyEvent(PortStatus& status, const Json& event);

// "COM3  Full Operation - Programming  [######......]  45%  41.8 KiB/s  0:23 left"
// (the step followed by "(Sector Select=12)" sector by sector)
// while it runs; "COM3  OK  It ended normally completely  (12.3 s)" once it ended. Cut to
// width characters (0: no limit) so that a terminal never wraps it.
std::string PortLine(const PortStatus& status, size_t width);

}  // namespace vexlor::cli
