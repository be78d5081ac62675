#!/usr/bin/env bash
# Fault soak: RUNS Full Operations (`vexlor-cli run full`) against vexlor-sim, each with a
# random chip, crystal, board fault and image, and an old MESSFILE.TXT saying OK. Each run
# is judged against the board itself (its flash dumped at the end) and the fault it had:
#   correct OK  exit 0, the result file says OK, the flash holds the image
#   correct NG  exit 1, the result file says NG, and the fault made success impossible
#   false OK    exit 0 or an OK result file, while the flash does not hold the image
#   false NG    NG although the board could have been programmed (a recoverable fault)
#   hang        no end within TIMEOUT seconds
# Usage: bench/fault_soak.sh [RUNS]     (default 40; SEED=n for another draw,
#        BUILD_DIR=build-x for another build, TIMEOUT=s per run, default 120,
#        WINDOW=bytes of flash programmed at most, default 0x20000)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BUILD_DIR:-build}/bin
runs=${1:-40}
timeout_s=${TIMEOUT:-120}
max_window=$((${WINDOW:-0x20000}))
RANDOM=${SEED:-1}

work=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-soak.XXXXXX")
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  sim_pid=
}
trap 'stop_sim; rm -rf "$work"' EXIT
for f in "$bin"/*.*; do cp "$f" "$work/"; done
cp "$bin/vexlor-cli" "$bin/vexlor-sim" "$work/"

# chip window-size: the chips of the simulated variants with a plain window.
chips=("RZ62400 0x100000" "RZ62800 0x100000" "RZ60320 0x40000" "RZ60120 0x40000"
  "RZ4F0100 0x80000" "RZ4F0120 0x80000" "RZ4F0200 0x100000" "RZ4F0C1A 0x100000")
# fault kind: recoverable ones may end OK, the others may not.
faults=(none none crc-error-every corrupt-read-every verify-fail stuck silent-after hangup-after)

declare -A count=([correct_ok]=0 [correct_ng]=0 [false_ok]=0 [false_ng]=0 [hang]=0)
for run in $(seq "$runs"); do
  read -r chip flash <<<"${chips[RANDOM % ${#chips[@]}]}"
  # The parameter file's window: the chip's flash up to WINDOW bytes, for runs of seconds.
  window=$((flash < max_window ? flash : max_window))
  clocks=$(sed -n "/^\[$chip\]/,/^\[/s/^Clock=//p" "$work/CHIPDEF.INI" | head -1 | tr ',' ' ')
  set -- $clocks
  crystal=$((RANDOM % $#))
  size=$(((RANDOM % (window / 512)) * 512 + 512))  # whole blocks, at most the window
  size=$((size > window ? window : size))
  head -c "$size" /dev/urandom >"$work/image.bin"
  "$work/vexlor-cli" convert "$work/image.bin" "$work/image.mhx" --start 0 \
    --size "$(printf %X "$size")" >/dev/null
  printf '[Chip]\r\nWRITE_ENABLE=1\r\nCHIP_BTN_ENABLE=1\r\nSTARTADDRESS=0\r\nROMSIZE=%X\r\nOFFSET=0\r\nSECTOR=0\r\n' \
    "$window" >"$work/window.prm"
  fault=${faults[RANDOM % ${#faults[@]}]}
  blocks=$((size / 1024 + 1))
  at=$(printf 0x%X $(((RANDOM * 32768 + RANDOM) % size)))
  sim_args=()
  possible=yes
  case $fault in
    crc-error-every) sim_args=(--crc-error-every $((RANDOM % 4 + 2))) ;;
    corrupt-read-every) sim_args=(--corrupt-read-every $((RANDOM % 4 + 1))) ;;
    verify-fail) sim_args=(--verify-fail "$at") ;;
    stuck) sim_args=(--stuck "$at") ;;
    silent-after) sim_args=(--silent-after $((RANDOM % blocks))) ;;
    hangup-after) sim_args=(--hangup-after $((RANDOM % blocks))) ;;
  esac
  # Only the retried faults leave the board programmable. (A fault that happens not to
  # bite, such as silence after the last block, can still end OK: OK is judged by the
  # flash, so that is a correct OK, never hidden.)
  case $fault in verify-fail | stuck | silent-after | hangup-after) possible=no ;; esac
  rm -f "$work/sim.out" "$work/dump.bin"
  "$work/vexlor-sim" --chip "$chip" --chipdef "$work/CHIPDEF.INI" --crystal "$crystal" \
    --erase-seconds 0.2 --fill 0x00 --dump "$work/dump.bin" "${sim_args[@]}" \
    </dev/null >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do grep -q '^PTY ' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
  printf '[Ports]\r\nCOM1=%s\r\n' "$(sed -n 's/^PTY //p' "$work/sim.out")" >"$work/Customize.ini"
  printf OK >"$work/MESSFILE.TXT"
  status=0
  timeout -s KILL "$timeout_s" "$work/vexlor-cli" run full --hex "$work/image.mhx" \
    --param "$work/window.prm" --chip "$chip" --crystal "$crystal" --com 1 --no-reset \
    --program-dir "$work/" </dev/null >"$work/out.txt" 2>&1 || status=$?
  stop_sim
  said=$(tr -d '\r' <"$work/MESSFILE.TXT" 2>/dev/null | head -1)
  holds=no
  [ -f "$work/dump.bin" ] && cmp -s -n "$size" "$work/image.bin" "$work/dump.bin" && holds=yes
  if [ "$status" = 137 ]; then
    verdict=hang
  elif [ "$status" = 0 ] || [ "$said" = OK ]; then
    if [ "$status" = 0 ] && [ "$said" = OK ] && [ "$holds" = yes ]; then verdict=correct_ok; else verdict=false_ok; fi
  elif [ "$possible" = no ]; then
    verdict=correct_ng
  else
    verdict=false_ng
  fi
  count[$verdict]=$((count[$verdict] + 1))
  printf '%3d %-9s crystal %d %7d bytes %-18s %-9s exit %-3s %-2s flash %s\n' "$run" "$chip" \
    "$crystal" "$size" "$fault ${sim_args[*]:1}" "$verdict" "$status" "${said:-none}" "$holds"
done
echo "runs $runs: correct OK ${count[correct_ok]}, correct NG ${count[correct_ng]}," \
  "false OK ${count[false_ok]}, false NG ${count[false_ng]}, hang ${count[hang]}"
