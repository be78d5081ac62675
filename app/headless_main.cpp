// The program without a window system: batch mode only. This is vexlor on Windows when
// built with the cross compiler, and on Linux when built without Qt.
#include <cstdio>
#include <string>
#include <vector>

#include "app/batch_main.h"
#include "app/program_start.h"
#include "platform/process_start.h"

int main(int argc, char** argv) {
  vexlor::PrepareConsole();
  const vexlor::ProgramArgs args = vexlor::ParseProgramArgs(vexlor::CommandLineArguments(argc, argv));
  if (args.error.empty() && (args.window || (!args.help && !args.version && args.batchArgs.empty()))) {
    std::fprintf(stderr,
                 "vexlor: this build has no window (the window needs the Qt build); it runs\n"
                 "Full Operation on a hex file\n"
                 "usage: vexlor [--program-dir DIR] HEX [comN] [reset|no_reset]\n");
    return 2;
  }
  return *vexlor::RunWithoutWindow(args, false);
}
