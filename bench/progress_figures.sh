#!/usr/bin/env bash
# How honest the speed and time left are: Download and Program & Verify of a random image
# (default 256 KiB) at the start of the sample chip's 1 MiB flash over vexlor-sim --pace,
# followed through `vexlor-cli run --json`. Each progress event is stamped as it arrives;
# the time left it gave is set against the time the programming really took from there,
# and its speed against what the line carries (115200 baud: 11520 B/s).
# Usage: bench/progress_figures.sh      SIZE=0x80000 bench/progress_figures.sh
#        BUILD_DIR=build-x bench/progress_figures.sh   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build}/bin
size=${SIZE:-0x40000}

work=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-bench.XXXXXX")
sim=
trap '[ -n "$sim" ] && { kill -TERM "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; }; rm -rf "$work"' EXIT
cp -r "$bin"/. "$work"/
head -c $((size)) /dev/urandom >"$work/image.bin"
"$work/vexlor-cli" convert "$work/image.bin" "$work/image.mhx" --start 0 --size "$(printf %X $((size)))"
printf '[Recent]\r\nCPU=0\r\nRATE=0\r\nParameter File=%s\r\n' "$work/sample.prm" >"$work/DATAFILE.TXT"

"$work/vexlor-sim" --chip RZ62400 --chipdef "$work/CHIPDEF.INI" --pace --fill 0xFF \
  </dev/null >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
for _ in $(seq 100); do grep -q '^PTY ' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
printf '[Ports]\r\nCOM1=%s\r\n' "$(sed -n 's/^PTY //p' "$work/sim.out")" >"$work/Customize.ini"

cat >"$work/measure.py" <<'EOF'
import json, sys, time
events = []
for line in sys.stdin:
    events.append((time.monotonic(), json.loads(line)))
prog = [(t, e) for t, e in events if e["event"] == "progress" and e["command"] == "program"]
if not prog:
    sys.exit("no progress events of the program command")
start, end = prog[0][0], prog[-1][0]
capacity = 115200 / 10
print(f"programming: {end - start:.1f} s, image {prog[-1][1]['total_bytes']} bytes "
      f"in {prog[-1][1]['total']} blocks of the flash")
print(" bar %   sent bytes    speed B/s   time left   really left")
shown = set()
worst = 0.0
fastest = 0.0
for t, e in prog:
    if e["seconds_left"] is None:
        continue
    pct = 100 * e["done"] // e["total"]
    really = end - t
    worst = max(worst, abs(e["seconds_left"] - really))
    fastest = max(fastest, e["bytes_per_second"])
    if pct in (2, 5, 10, 20, 50, 80, 99, 100) and pct not in shown:
        shown.add(pct)
        print(f"{pct:6d}  {e['done_bytes']:11d}  {e['bytes_per_second']:11.0f}"
              f"  {e['seconds_left']:8d} s  {really:10.1f} s")
print(f"largest error of the time left: {worst:.1f} s")
print(f"fastest speed shown: {fastest:.0f} B/s ({fastest / capacity:.2f} of what the line carries)")
EOF
"$work/vexlor-cli" run download program --json --hex "$work/image.mhx" --com 1 --no-reset \
  </dev/null 2>"$work/err.txt" | python3 "$work/measure.py"
tr -d '\r' <"$work/MESSFILE.TXT" | head -1
