#!/usr/bin/env bash
# Decoding speed and memory: a 16 MiB random image as an S-format file (S2 records made by
# srec_cat), converted to binary by vexlor-cli, objcopy and srec_cat. Checks the three
# outputs are identical and prints the ratios. Targets: at most half of objcopy's wall
# time, peak memory under 64 MiB.
#   BIN_DIR=build/bin bench/hex_convert.sh      (RUNS=3 by default)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin_dir="${BIN_DIR:-$here/../build/bin}"
cli="$bin_dir/vexlor-cli"
[ -x "$cli" ] || { echo "no $cli: build the vexlor-cli target first" >&2; exit 1; }
for tool in srec_cat objcopy python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 16777216 /dev/urandom >"$work/in.bin"
srec_cat "$work/in.bin" -binary -o "$work/in.mhx" -motorola -address-length=3
echo "input: $(stat -c %s "$work/in.mhx") bytes of S-format text, $(wc -l <"$work/in.mhx") lines"

python3 "$here/hex_measure.py" --runs "${RUNS:-3}" \
  --case vexlor "$work/vexlor.bin" "$cli convert $work/in.mhx $work/vexlor.bin" \
  --case objcopy "$work/objcopy.bin" "objcopy -I srec -O binary $work/in.mhx $work/objcopy.bin" \
  --case srec_cat "$work/srec_cat.bin" "srec_cat $work/in.mhx -motorola -o $work/srec_cat.bin -binary"
cmp -s "$work/in.bin" "$work/vexlor.bin" && echo "vexlor output equals the random input"
