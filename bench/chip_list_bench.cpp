// LoadChipList and SelectChip on a CHIPDEF.INI of N chips, timed in process: wall time
// and the CPU time of this thread (the wall time of a shared machine is noisy).
//   chip_list_bench CHIPDEF.INI [RUNS]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "chips/chip_definition.h"

namespace {

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: chip_list_bench CHIPDEF.INI [RUNS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  double bestWall = 1e9, bestCpu = 1e9, bestSelect = 1e9;
  size_t chips = 0;
  for (int i = 0; i < runs; ++i) {
    const double w0 = Seconds(CLOCK_MONOTONIC), c0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
    std::string failure;
    const std::vector<std::string> list = vexlor::LoadChipList(path, &failure);
    const double w1 = Seconds(CLOCK_MONOTONIC), c1 = Seconds(CLOCK_THREAD_CPUTIME_ID);
    if (!failure.empty() || list.empty()) {
      std::fprintf(stderr, "%s\n", failure.c_str());
      return 1;
    }
    const vexlor::ChipDefinition chip = vexlor::SelectChip(path, list.back());
    const double c2 = Seconds(CLOCK_THREAD_CPUTIME_ID);
    if (chip.clockLabels.empty()) return 1;
    chips = list.size();
    if (w1 - w0 < bestWall) bestWall = w1 - w0;
    if (c1 - c0 < bestCpu) bestCpu = c1 - c0;
    if (c2 - c1 < bestSelect) bestSelect = c2 - c1;
  }
  std::printf("%zu chips: LoadChipList %.1f ms wall, %.1f ms CPU; SelectChip %.1f ms CPU "
              "(best of %d)\n",
              chips, bestWall * 1e3, bestCpu * 1e3, bestSelect * 1e3, runs);
  return 0;
}
