#!/usr/bin/env bash
# The window on a real display: Xvfb with a window manager (openbox), the real vexlor against
# a paced vexlor-sim, driven by its keys with xdotool. Every window it opens must be painted
# on the screen within a second of appearing (not one uniform colour), read from the
# framebuffer Xvfb keeps (-fbdir), which holds what the display shows.
#   real_display_test.sh BIN_DIR [SCALE]      SCALE 1 (default) or 2 (QT_SCALE_FACTOR)
# Exit 0 when every window painted, 1 when one did not, 77 when a tool is missing.
set -uo pipefail
bin=${1:?usage: real_display_test.sh BIN_DIR [SCALE]}
scale=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb openbox xdotool xwininfo python3; do
  command -v "$tool" >/dev/null || { echo "real display: $tool is missing (scripts/setup.sh)"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-display.XXXXXX")
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

width=$((1024 * scale))
height=$((768 * scale))
mkdir -p "$work/fb" "$work/shots"
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 "${width}x${height}x24" -fbdir "$work/fb" -nolisten tcp \
  >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
exec 5>&-
display=$(head -n1 "$work/display")
[ -n "$display" ] || { echo "real display: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$display
fb=$work/fb/Xvfb_screen0
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

cp -r "$bin"/. "$work/bin"
rm -f "$work/bin/Customize.ini" "$work/bin/DATAFILE.TXT" "$work/bin/MESSFILE.TXT"
mkfifo "$work/sim.in"
# Every program block comes back damaged: Program & Verify asks whether to send it again.
"$work/bin/vexlor-sim" --chip RZ62400 --pace --reset-on-open --erase-seconds 3 --crc-error-every 1 \
  <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
pids+=($!)
exec 3>"$work/sim.in"
for _ in $(seq 100); do grep -q '^PTY ' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
pty=$(sed -n 's/^PTY //p' "$work/sim.out" | head -n1)
[ -n "$pty" ] || { echo "real display: the simulated board did not start"; cat "$work/sim.err"; exit 1; }
printf '[Com]\r\nCom=0\r\n[Ports]\r\nCOM1=%s\r\n[Tool]\r\nToolTips=1\r\n' "$pty" >"$work/bin/Customize.ini"
printf '[Recent]\r\nCPU=0\r\nRATE=0\r\nWrite File=%s\r\nParameter File=%s\r\n' \
  "$work/bin/sample.mhx" "$work/bin/sample.prm" >"$work/bin/DATAFILE.TXT"

QT_SCALE_FACTOR=$scale "$work/bin/vexlor" --window >"$work/vexlor.log" 2>&1 &
vexlor=$!
pids+=($vexlor)

failures=0
# The visible windows of vexlor, one id a line (popups and tooltips included).
windows() {
  { xdotool search --onlyvisible --pid "$vexlor"; xdotool search --onlyvisible --class vexlor; } \
    2>/dev/null | sort -u
}
geometry() {  # ID -> "X Y W H" on the screen
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}'
}
# Waits for a window that was not among BEFORE (or for ID when given), then gives it a second to
# be painted on the screen.
expect_painted() {  # NAME BEFORE [ID]
  local name=$1 before=$2 id=${3:-} t g
  for t in $(seq 200); do  # a loaded machine may take a while to open it
    [ -n "$id" ] && break
    id=$(comm -13 <(echo "$before") <(windows) | tail -n1)
    [ -n "$id" ] && break
    sleep 0.05
  done
  if [ -z "$id" ]; then
    echo "FAIL $name: no window appeared"
    failures=$((failures + 1))
    return 1
  fi
  for t in $(seq 20); do
    g=$(geometry "$id")
    # shellcheck disable=SC2086
    if [ -n "$g" ] && python3 "$here/screen_pixels.py" "$fb" $g >/dev/null 2>&1; then
      # shellcheck disable=SC2086
      python3 "$here/screen_pixels.py" "$fb" $g --png "$work/shots/$name.png" >/dev/null 2>&1
      echo "ok   $name ($g, $(xdotool getwindowname "$id" 2>/dev/null))"
      return 0
    fi
    sleep 0.05
  done
  echo "FAIL $name: one uniform colour on the screen after a second (window $id at $g)"
  failures=$((failures + 1))
  [ -n "${VEXLOR_DISPLAY_SHOTS:-}" ] && cp "$fb" "$VEXLOR_DISPLAY_SHOTS/$name.xwd"
  return 1
}
key() { xdotool key --clearmodifiers "$@"; }
# The newest window that is not among BEFORE.
newest() { comm -13 <(echo "$1") <(windows) | tail -n1; }
# Presses the OK of the command's report once the command has ended (a disabled button
# ignores it), until only the main window is left.
acknowledge() {
  local top
  for _ in $(seq 600); do
    [ "$(windows)" = "$main" ] && return 0
    top=$(newest "$main")
    [ -n "$top" ] && xdotool windowactivate --sync "$top" 2>/dev/null
    key space
    sleep 0.5
  done
  echo "     (the command's window stayed open)"
}
# Closes what a key opened and waits until only the windows of BEFORE are left.
close_with() {  # BEFORE KEY...
  local before=$1
  shift
  key "$@"
  for _ in $(seq 100); do [ "$(windows)" = "$before" ] && return 0; sleep 0.05; done
  echo "     (a window stayed open after ${*})"
}

expect_painted main_window "" || { cat "$work/vexlor.log"; exit 1; }
main=$(windows)
xdotool windowactivate --sync "$(echo "$main" | head -n1)" 2>/dev/null

key a && expect_painted about "$main" && close_with "$main" Escape
key s && expect_painted customize_sheet "$main" && {
  sheet=$(newest "$main")
  # COM1's device list: the tab bar, COM1's button, then COM1's device.
  open=$(windows)
  key Tab Tab alt+Down
  expect_painted com_device_list "$open" && close_with "$open" Escape
  key ctrl+Tab
  sleep 0.3
  expect_painted customize_sound "" "$sheet"
  # A wave file that is no wave file: the warning when the box is left.
  read -r cx cy _ _ <<<"$(geometry "$sheet")"
  key alt+e && sleep 0.2 && xdotool mousemove $((cx + 269 * scale)) $((cy + 177 * scale)) click 1 &&
    sleep 0.2 && key ctrl+a && xdotool type --delay 20 "no-such-sound" && key Tab
  expect_painted wave_warning "$open" && close_with "$open" Return
  close_with "$main" Escape
}
key o && expect_painted open_dialog "$main" && close_with "$main" Escape
key t && key alt+Down && expect_painted chip_list "$main" && close_with "$main" Escape

# The reset prompt (the information box), then the command's progress window on a paced
# line; then its report, acknowledged.
key d && expect_painted reset_prompt "$main" && key Return && sleep 0.3 &&
  expect_painted progress_window "$main" && acknowledge

# Closing the main window while a command runs (an erase of three seconds): the note says
# it waits for the command.
key e && expect_painted erase_progress "$main" && {
  progress=$(windows)
  xdotool windowactivate --sync "$(echo "$main" | head -n1)" key --clearmodifiers alt+F4
  expect_painted busy_note "$progress" && close_with "$progress" Escape
  acknowledge
}

# The question box: the board says the first block came damaged; No stops the command.
# It opens over the progress window of the command, so it is found by its title.
key p && {
  question=
  for _ in $(seq 200); do
    question=$(xdotool search --onlyvisible --name '^crc checking$' 2>/dev/null | head -n1)
    [ -n "$question" ] && break
    sleep 0.05
  done
  if [ -n "$question" ]; then
    expect_painted crc_question "" "$question" && xdotool windowactivate --sync "$question" &&
      key Escape
  else
    echo "FAIL crc_question: no window appeared"
    failures=$((failures + 1))
  fi
  acknowledge
}

# The sector select sheet from Set value (a button without a letter), and a page of sectors.
read -r mx my _ _ <<<"$(geometry "$(echo "$main" | head -n1)")"
xdotool mousemove $((mx + 640 * scale)) $((my + 413 * scale)) click 1
expect_painted sector_sheet "$main" && {
  sheet=$(comm -13 <(echo "$main") <(windows) | tail -n1)
  read -r sx sy _ _ <<<"$(geometry "$sheet")"
  xdotool mousemove $((sx + 57 * scale)) $((sy + 33 * scale)) click 1  # "Sector Select 0 - 49"
  sleep 0.3
  expect_painted sector_page "" "$sheet"
  # OK asks where the flash setting goes; choosing neither keeps the sheet open.
  sheets=$(windows)
  key Return && expect_painted save_choice "$sheets" && close_with "$sheets" Escape
  close_with "$main" Escape
}

# Help: the desktop's browser if it has one, else the program's own window.
if ! command -v xdg-open >/dev/null; then
  key h && expect_painted help_window "$main" && {
    xdotool windowactivate --sync "$(comm -13 <(echo "$main") <(windows) | tail -n1)" key alt+F4
    for _ in $(seq 100); do [ "$(windows)" = "$main" ] && break; sleep 0.05; done
  }
fi

# A tooltip: the pointer rests on a button.
xdotool mousemove $((mx + 20 * scale)) $((my + 20 * scale)) sleep 0.2 \
  mousemove $((mx + 110 * scale)) $((my + 322 * scale))
expect_painted tooltip "$main"

# The error box: a second vexlor whose chip list cannot be read says so before its window.
cp -r "$work/bin" "$work/broken"
printf 'not a chip list\r\n' >"$work/broken/CHIPDEF.INI"
before=$(windows)
QT_SCALE_FACTOR=$scale "$work/broken/vexlor" --window >"$work/broken.log" 2>&1 &
broken=$!
pids+=($broken)
expect_painted error_box "$before" && key Return
for _ in $(seq 100); do kill -0 "$broken" 2>/dev/null || break; sleep 0.05; done

if [ -n "${VEXLOR_DISPLAY_SHOTS:-}" ]; then cp "$work/shots/"*.png "$VEXLOR_DISPLAY_SHOTS/" 2>/dev/null; fi
if ((failures)); then
  echo "real display at ${scale}x: $failures window(s) not painted"
  exit 1
fi
echo "real display at ${scale}x: every window painted"
