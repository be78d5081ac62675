#!/usr/bin/env bash
# Sets up, builds, and runs a Full Operation of the sample hex file against the simulated
# board: vexlor-sim serves a pseudo-terminal that a scratch copy of the program directory
# uses as COM1 (build/bin stays untouched). Batch mode shows its progress and the result
# file; the board's flash is then compared with the decoded file.
#   ./scripts/demo.sh            batch mode (no window needed)
#   ./scripts/demo.sh --window   the window instead, against the same simulated board
set -euo pipefail
cd "$(dirname "$0")/.."
window=0
case "${1:-}" in
  --window) window=1 ;;
  "") ;;
  *) echo "usage: $0 [--window]" >&2; exit 2 ;;
esac

./scripts/setup.sh
./scripts/build.sh
bin=${BUILD_DIR:-build}/bin
chip=RZ62400
hex=sample.mhx
param=sample.prm

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-demo.XXXXXX")
sim_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The program finds its data beside its own executable, so it is copied, not linked;
# the help pages are a folder of their own.
cp -r "$bin"/. "$scratch"/

# The board serves until it is stopped; the pipe to it carries the reset button. The
# window's user cannot press a board's button, so there every fresh open resets it.
mkfifo "$scratch/sim.in"
reset_opt=()
[ "$window" = 1 ] && reset_opt=(--reset-on-open)
"$scratch/vexlor-sim" --chip "$chip" --chipdef "$scratch/CHIPDEF.INI" --fill 0x00 \
  "${reset_opt[@]}" --dump "$scratch/flash.bin" --stats <"$scratch/sim.in" >"$scratch/sim.out" 2>"$scratch/sim.err" &
sim_pid=$!
exec 3>"$scratch/sim.in"
for _ in $(seq 100); do
  grep -q '^PTY ' "$scratch/sim.out" 2>/dev/null && break
  sleep 0.05
done
pty=$(sed -n 's/^PTY //p' "$scratch/sim.out")
if [ -z "$pty" ]; then
  echo "demo: the simulated board did not start:" >&2
  cat "$scratch/sim.err" >&2
  exit 1
fi
echo "simulated $chip board on $pty (COM1)"

printf '[Ports]\r\nCOM1=%s\r\n' "$pty" >"$scratch/Customize.ini"
# Chip index 0 is the first section of CHIPDEF.INI.
printf '[Recent]\r\nCPU=0\r\nRATE=0\r\nWrite File=%s\r\nParameter File=%s\r\n' \
  "$scratch/$hex" "$scratch/$param" >"$scratch/DATAFILE.TXT"

if [ "$window" = 1 ]; then
  if ! ldd "$scratch/vexlor" 2>/dev/null | grep -q Qt; then
    echo "demo: this build has no window (configured with VEXLOR_GUI=OFF)" >&2
    exit 1
  fi
  echo "opening the window; choose Full Operation (F), close it to end the demo"
  "$scratch/vexlor"
  status=0
else
  echo "vexlor $hex com1 no_reset"
  set +e
  "$scratch/vexlor" "$scratch/$hex" com1 no_reset
  status=$?
  set -e
  echo "exit status $status; MESSFILE.TXT:"
  tr -d '\r' <"$scratch/MESSFILE.TXT"
  echo
fi

# Stop the board; it writes its flash and its line statistics as it ends.
exec 3>&-
kill -TERM "$sim_pid" 2>/dev/null || true
wait "$sim_pid" || true
sim_pid=""
cat "$scratch/sim.err"
if [ -x "$scratch/vexlor-cli" ] && [ "$window" = 0 ]; then
  "$scratch/vexlor-cli" convert "$scratch/$hex" "$scratch/expected.bin" --param "$scratch/$param"
  if cmp -s "$scratch/expected.bin" "$scratch/flash.bin"; then
    echo "the board's flash is byte-identical to the decoded $hex"
  else
    echo "the board's flash differs from the decoded $hex" >&2
    status=1
  fi
fi
exit "$status"
