#!/usr/bin/env bash
# Takes the pictures in docs/screenshots/: the main window, a running command's progress
# window and both sheets. The window runs under Xvfb against the simulated board, in a
# scratch copy of the program directory so build/bin keeps its own settings.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT=${OUT:-docs/screenshots}

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DVEXLOR_GUI=ON >/dev/null
fi
cmake --build "$BUILD_DIR" --target vexlor vexlor-sim vexlor_data vexlor_help -j 2

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp -r "$BUILD_DIR/bin" "$work/bin"
bin=$work/bin
rm -f "$bin/Customize.ini" "$bin/DATAFILE.TXT" "$bin/MESSFILE.TXT"

# The board: an RZ62400 on a pseudo-terminal, paced like a real line so the progress
# window can be seen mid-run.
# Its standard input is a pipe held open here, for the reset button.
mkfifo "$work/sim.in"
exec 3<>"$work/sim.in"
"$bin/vexlor-sim" --chip RZ62400 --pace --erase-seconds 3 >"$work/sim.out" 2>"$work/sim.err" <&3 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '^PTY ' "$work/sim.out" 2>/dev/null && break
  sleep 0.05
done
pty=$(sed -n 's/^PTY //p' "$work/sim.out" | head -n1)
[ -n "$pty" ] || { echo "screenshots: the simulated board did not start" >&2; cat "$work/sim.err" >&2; exit 1; }

printf '[Com]\r\nCom=0\r\n[Ports]\r\nCOM1=%s\r\n[Tool]\r\nToolTips=1\r\n' "$pty" >"$bin/Customize.ini"
printf '[Recent]\r\nCPU=0\r\nRATE=0\r\nWrite File=%s\r\nParameter File=%s\r\n' \
  "$bin/sample.mhx" "$bin/sample.prm" >"$bin/DATAFILE.TXT"

shots=$work/shots
mkdir -p "$shots" "$OUT"
for scene in main customize sectors progress erase; do
  echo reset >&3  # the operator's reset, so a scene that downloads finds the boot loader
  sleep 0.2
  VEXLOR_SCREENSHOT=$shots VEXLOR_SCREENSHOT_SCENE=$scene \
    timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/vexlor"
done
# The main window once more at twice the scale, where the layouts must still fit their text.
QT_SCALE_FACTOR=2 QT_FONT_DPI=144 VEXLOR_SCREENSHOT=$shots/scaled VEXLOR_SCREENSHOT_SCENE=main \
  timeout 300 xvfb-run -a -s "-screen 0 2560x2048x24" "$bin/vexlor"
if [ -f "$shots/scaled/main_window.png" ]; then
  cp "$shots/scaled/main_window.png" "$shots/main_window_2x.png"
fi

for f in main_window main_window_2x customize_sheet customize_sound sector_sheet sector_page \
         progress_window progress_erase progress_report message_box; do
  if [ -f "$shots/$f.png" ]; then
    cp "$shots/$f.png" "$OUT/$f.png"
  else
    echo "screenshots: $f.png was not taken" >&2
  fi
done
ls -l "$OUT"
