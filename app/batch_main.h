// Batch mode: `vexlor HEX [comN] [reset|no_reset]` runs Full Operation with no window
// system at all and ends with 0 when MESSFILE.TXT says OK, 1 otherwise.
#pragma once

namespace vexlor {

// argc/argv as main got them (argc >= 2).
int RunBatchMain(int argc, char** argv);

}  // namespace vexlor
