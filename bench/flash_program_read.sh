#!/usr/bin/env bash
# Full Operation of a 1 MiB image through the real vexlor executable (batch mode) against
# vexlor-sim over a pseudo-terminal. Batch mode runs Full Operation only (download, quick
# blank check, erase and blank check when needed, program and verify); there is no
# command-line verb for Read & Compare alone.
#   a) unpaced: wall time, and CPU time per 1024-byte block
#   b) --pace at the sample chip's kernel rate: wall time / wire time from --stats
#   c) a 20 s erase: CPU time of vexlor while it waits, as a share of the wall time
# Usage: bench/flash_program_read.sh [a|b|c ...]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build}/bin
cases=${*:-a b c}
chip=RZ62400

work=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-bench.XXXXXX")
trap 'exec 3>&- 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$bin"/* "$work"/
head -c 1048576 /dev/urandom >"$work/image.bin"
"$work/vexlor-cli" convert "$work/image.bin" "$work/image.mhx" --start 0 --size 100000
printf '[Recent]\r\nCPU=0\r\nRATE=0\r\nParameter File=%s\r\n' "$work/sample.prm" >"$work/DATAFILE.TXT"

# run NAME SIM-OPTIONS...: one Full Operation; sets wall, cpu and the sim's stats line.
run() {
  local name=$1
  shift
  rm -f "$work/sim.in" "$work/sim.out"
  mkfifo "$work/sim.in"
  "$work/vexlor-sim" --chip "$chip" --chipdef "$work/CHIPDEF.INI" --stats "$@" \
    <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
  local sim=$!
  exec 3>"$work/sim.in"
  for _ in $(seq 100); do grep -q '^PTY ' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
  printf '[Ports]\r\nCOM1=%s\r\n' "$(sed -n 's/^PTY //p' "$work/sim.out")" >"$work/Customize.ini"
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" \
    "$work/vexlor" "$work/image.mhx" com1 no_reset 2>/dev/null || true
  exec 3>&-
  wait "$sim"
  read -r wall user sys <"$work/time.txt"
  cpu=$(echo "$user + $sys" | bc -l)
  result=$(tr -d '\r' <"$work/MESSFILE.TXT" | head -1)
  stats=$(cat "$work/sim.err")
  echo "[$name] result $result, wall ${wall}s, cpu ${cpu}s"
}

for c in $cases; do
  case $c in
    a)
      run "a unpaced" --fill 0xFF
      printf '  cpu per block: %.1f us (1024 blocks of 1024 bytes)\n' "$(echo "$cpu * 1000000 / 1024" | bc -l)"
      ;;
    b)
      run "b paced" --fill 0xFF --pace
      wire=$(echo "$stats" | sed -n 's/.*received [0-9]* bytes (\([0-9.]*\) ms.*sent [0-9]* bytes (\([0-9.]*\) ms.*/\1 \2/p')
      read -r rx tx <<<"$wire"
      printf '  wire %.3f s (host %.3f + board %.3f), wall / wire = %.3f\n' \
        "$(echo "($rx + $tx) / 1000" | bc -l)" "$(echo "$rx / 1000" | bc -l)" \
        "$(echo "$tx / 1000" | bc -l)" "$(echo "$wall * 1000 / ($rx + $tx)" | bc -l)"
      ;;
    c)
      run "c 20 s erase" --fill 0x00 --erase-seconds 20
      printf '  cpu / wall = %.2f %%\n' "$(echo "$cpu * 100 / $wall" | bc -l)"
      ;;
  esac
done
