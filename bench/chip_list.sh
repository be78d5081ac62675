#!/usr/bin/env bash
# Reading a large CHIPDEF.INI: LoadChipList and SelectChip in process (bench/
# chip_list_bench.cpp) on 300 and 3,000 chips, each a copy of the sample's first section
# under another name; then the whole start-up as a user meets it, `vexlor-cli select`.
# The list is read in one pass over the file, so ten times the chips take about ten
# times as long. Target: 3,000 chips under 50 ms.
#   BUILD_DIR=build bench/chip_list.sh     (RUNS=5 by default; the best run is shown)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
for exe in "$build/bench/chip_list_bench" "$build/bin/vexlor-cli"; do
  [ -x "$exe" ] || { echo "no $exe: build the chip_list_bench and vexlor-cli targets" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

for chips in 300 3000; do
  awk -v n="$chips" 'BEGIN {
    for (i = 0; i < n; i++)
      printf "[CHIP%05d]\r\nDownloadFile=kernel_rz62.bin\r\nLoadAddress=0xFFFF8000\r\n" \
             "StartAddress=000000\r\nEndAddress=0FFFFF\r\nFlashSize=100000\r\n" \
             "Clock=10MHz,12MHz,16MHz,20MHz\r\nBaud=38400,38400,38400,38400\r\n\r\n", i
  }' >"$work/CHIPDEF.INI"
  "$build/bench/chip_list_bench" "$work/CHIPDEF.INI" "${RUNS:-5}"
  best=""
  for _ in $(seq "${RUNS:-5}"); do
    start=$(date +%s%N)
    "$build/bin/vexlor-cli" select --program-dir "$work" >"$work/out.txt"
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  grep -q "chip            CHIP00000" "$work/out.txt"
  echo "  vexlor-cli select (whole start-up, $(stat -c %s "$work/CHIPDEF.INI") bytes): ${best} ms wall"
done
