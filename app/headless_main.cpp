// The program without a window system: batch mode only.
#include <cstdio>
#include <string>
#include <vector>

#include "app/batch_main.h"
#include "app/program_start.h"

int main(int argc, char** argv) {
  const vexlor::ProgramArgs args = vexlor::ParseProgramArgs({argv + 1, argv + argc});
  if (args.error.empty() && (args.window || (!args.help && !args.version && args.batchArgs.empty()))) {
    std::fprintf(stderr,
                 "vexlor: this build has no window; it runs Full Operation on a hex file\n"
                 "usage: vexlor [--program-dir DIR] HEX [com1..com8] [reset|no_reset]\n");
    return 2;
  }
  return *vexlor::RunWithoutWindow(args, false);
}
