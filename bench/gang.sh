#!/usr/bin/env bash
# Four paced boards in one `vexlor-cli gang` against one board alone: Full Operation of a
# random image (default 256 KiB) on the sample chip (RZ62400) over vexlor-sim --pace, each
# board freshly powered on. Reports both wall times and their ratio (goal <= 1.15: the
# boards must not wait for each other).
# Usage: bench/gang.sh            SIZE=0x100000 bench/gang.sh     BOARDS=8 bench/gang.sh
#        BUILD_DIR=build-x bench/gang.sh   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build}/bin
size=${SIZE:-0x40000}
boards=${BOARDS:-4}
chip=RZ62400

work=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-bench.XXXXXX")
sims=()
stop_sims() {
  for s in "${sims[@]}"; do kill -TERM "$s" 2>/dev/null || true; done
  for s in "${sims[@]}"; do wait "$s" 2>/dev/null || true; done
  sims=()
}
trap 'stop_sims; rm -rf "$work"' EXIT
cp -r "$bin"/. "$work"/
head -c $((size)) /dev/urandom >"$work/image.bin"
"$work/vexlor-cli" convert "$work/image.bin" "$work/image.mhx" --start 0 --size "$(printf %X $((size)))"
printf '[Recent]\r\nCPU=0\r\nRATE=0\r\nParameter File=%s\r\n' "$work/sample.prm" >"$work/DATAFILE.TXT"

# start_boards N: N fresh paced boards as COM1..COMn.
start_boards() {
  local ports="[Ports]\r\n"
  for n in $(seq "$1"); do
    rm -f "$work/sim$n.out"
    "$work/vexlor-sim" --chip "$chip" --chipdef "$work/CHIPDEF.INI" --pace --fill 0xFF \
      </dev/null >"$work/sim$n.out" 2>"$work/sim$n.err" &
    sims+=($!)
    for _ in $(seq 100); do grep -q '^PTY ' "$work/sim$n.out" 2>/dev/null && break; sleep 0.05; done
    ports+="COM$n=$(sed -n 's/^PTY //p' "$work/sim$n.out")\r\n"
  done
  printf "$ports" >"$work/Customize.ini"
}

# timed NAME COMMAND...: runs it, prints its outcome and wall time, sets wall.
timed() {
  local name=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" \
    </dev/null || true
  read -r wall user sys <"$work/time.txt"
  echo "[$name] $(tr -d '\r' <"$work/MESSFILE.TXT" | head -1), wall ${wall}s, cpu $(echo "$user + $sys" | bc -l)s"
  sed 's/^/    /' "$work/out.txt"
  if ! grep -qx OK <(tr -d '\r' <"$work/MESSFILE.TXT"); then sed 's/^/    /' "$work/err.txt"; fi
}

start_boards 1
timed "one board" "$work/vexlor-cli" run full --hex "$work/image.mhx" --com 1 --no-reset
alone=$wall
stop_sims

start_boards "$boards"
timed "$boards boards in a gang" "$work/vexlor-cli" gang --com "$(seq -s, "$boards")" full \
  --hex "$work/image.mhx" --no-reset
stop_sims

printf 'gang / alone = %.3f (goal <= 1.15)\n' "$(echo "$wall / $alone" | bc -l)"
