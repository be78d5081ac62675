#!/usr/bin/env bash
# Program & Verify plus Read & Compare of a 1 MiB random image through the real program,
# `vexlor-cli run download program read`, against vexlor-sim over a pseudo-terminal, on
# the sample chip (RZ62400: 1024-byte write blocks, 512-byte read blocks, kernel at
# 115200 baud).
#   a) unpaced board: wall time and CPU time, in all and per block (the host still gives
#      its own bytes their wire time before each wait: it cannot tell a pty from a UART)
#   b) --pace with --latency-ms 0, 1 and 16 (a USB adapter's answer bursts): wall time /
#      the wire time vexlor-sim --stats reports (target <= 1.05 at 0 and 1 ms)
#   c) `run download erase` with a 20 s erase: CPU time as a share of the wall time
#      (target < 1 %: the wait must not spin)
# Usage: bench/flash_program_read.sh [a|b|c ...]   (default: all three)
#        BUILD_DIR=build-x bench/flash_program_read.sh   (default build/)
#        LATENCIES="0 1" bench/flash_program_read.sh b   (default: 0 1 16)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build}/bin
cases=${*:-a b c}
chip=RZ62400
write_blocks=1024 # 1 MiB / 1024 bytes
read_blocks=2048  # 1 MiB / 512 bytes

work=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-bench.XXXXXX")
sim=""
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"' EXIT
# The whole program directory, help pages included.
cp -r "$bin"/. "$work"/
head -c 1048576 /dev/urandom >"$work/image.bin"
"$work/vexlor-cli" convert "$work/image.bin" "$work/image.mhx" --start 0 --size 100000
printf '[Recent]\r\nCPU=0\r\nRATE=0\r\nParameter File=%s\r\n' "$work/sample.prm" >"$work/DATAFILE.TXT"

# run NAME "COMMANDS" SIM-OPTIONS...: one vexlor-cli run against a fresh board (just
# powered on, so no reset is needed); sets wall, cpu, result and the sim's stats line.
run() {
  local name=$1 commands=$2
  shift 2
  rm -f "$work/sim.out"
  "$work/vexlor-sim" --chip "$chip" --chipdef "$work/CHIPDEF.INI" --stats "$@" \
    </dev/null >"$work/sim.out" 2>"$work/sim.err" &
  sim=$!
  for _ in $(seq 100); do grep -q '^PTY ' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
  printf '[Ports]\r\nCOM1=%s\r\n' "$(sed -n 's/^PTY //p' "$work/sim.out")" >"$work/Customize.ini"
  # shellcheck disable=SC2086 # the commands are words
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" \
    "$work/vexlor-cli" run $commands --hex "$work/image.mhx" --com 1 --no-reset \
    >"$work/run.out" 2>"$work/run.err" </dev/null || true
  kill -TERM "$sim"
  wait "$sim" || true
  sim=""
  read -r wall user sys <"$work/time.txt"
  cpu=$(echo "$user + $sys" | bc -l)
  result=$(tr -d '\r' <"$work/MESSFILE.TXT" | head -1)
  stats=$(cat "$work/sim.err")
  echo "[$name] vexlor-cli run $commands: $result, wall ${wall}s, cpu ${cpu}s"
  sed 's/^/    /' "$work/run.out"
  if [ "$result" != OK ]; then sed 's/^/    /' "$work/run.err"; fi
}

for c in $cases; do
  case $c in
    a)
      run "a unpaced" "download program read" --fill 0xFF
      blocks=$((write_blocks + read_blocks))
      printf '  per block (%d write + %d read): wall %.1f us, cpu %.1f us\n' \
        "$write_blocks" "$read_blocks" "$(echo "$wall * 1000000 / $blocks" | bc -l)" \
        "$(echo "$cpu * 1000000 / $blocks" | bc -l)"
      ;;
    b)
      for latency in ${LATENCIES:-0 1 16}; do
        run "b paced, latency $latency ms" "download program read" --fill 0xFF --pace \
          --latency-ms "$latency"
        wire=$(echo "$stats" | sed -n 's/.*received [0-9]* bytes (\([0-9.]*\) ms.*sent [0-9]* bytes (\([0-9.]*\) ms.*/\1 \2/p')
        read -r rx tx <<<"$wire"
        target="(target <= 1.05)"
        [ "$latency" -gt 1 ] && target="(no target: every answer waits for the adapter)"
        printf '  wire %.3f s (host %.3f + board %.3f), wall / wire = %.3f %s\n' \
          "$(echo "($rx + $tx) / 1000" | bc -l)" "$(echo "$rx / 1000" | bc -l)" \
          "$(echo "$tx / 1000" | bc -l)" "$(echo "$wall * 1000 / ($rx + $tx)" | bc -l)" "$target"
      done
      ;;
    c)
      run "c 20 s erase" "download erase" --fill 0x00 --erase-seconds 20
      printf '  cpu / wall = %.2f %% (target < 1 %%)\n' "$(echo "$cpu * 100 / $wall" | bc -l)"
      ;;
  esac
done
