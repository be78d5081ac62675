// The program without a window system: batch mode only.
#include <cstdio>

#include "app/batch_main.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: vexlor HEXFILE [com1..com8] [reset|no_reset]\n"
                 "This build has no window; it runs Full Operation on HEXFILE and writes\n"
                 "the outcome to MESSFILE.TXT beside the executable.\n");
    return 2;
  }
  return vexlor::RunBatchMain(argc, argv);
}
