#!/usr/bin/env bash
# The Windows programs: cross-compiles vexlor.exe, vexlor-cli.exe and the unit tests with
# mingw-w64 (GoogleTest from the Debian sources), runs the unit tests under Wine in a
# scratch prefix, then runs vexlor.exe in batch mode against vexlor-sim (the Linux
# program) on a pseudo-terminal that Wine shows as COM40: a Full Operation, a board that
# goes silent and one that hangs up, ports above COM8 and a refused word. Needs the Linux
# build for vexlor-sim (build/, or LINUX_BUILD_DIR); builds it when missing. Headless: no display, no dialog boxes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh windows
root=$PWD
win_build=${WINDOWS_BUILD_DIR:-build-windows}
linux_build=${LINUX_BUILD_DIR:-build}

if [ ! -f "$win_build/build.ninja" ]; then
  cmake -S . -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DVEXLOR_GUI=OFF -DVEXLOR_WERROR=ON >/dev/null
fi
cmake --build "$win_build" -j "$(nproc)"
if [ ! -x "$linux_build/bin/vexlor-sim" ]; then
  BUILD_DIR=$linux_build ./scripts/build.sh
fi
sim=$root/$linux_build/bin/vexlor-sim
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

# A fresh prefix of our own, without a display: no window may ever wait for a click (the
# crash dialog, the Mono and Gecko installers), and Wine's own chatter stays off.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-windows.XXXXXX")
export WINEPREFIX=$scratch/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
sim_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

start=$(date +%s)
# One server for the whole run, its chatter (it reports a hung-up pty) kept out of the
# programs' output.
"$wineserver" -p >/dev/null 2>&1 </dev/null 3>&- &
"$wine" wineboot --init >/dev/null 2>&1 || true
# No debugger dialog when a program crashes: it just ends, with its exit status.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f \
  >/dev/null 2>&1 || true
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
  /d '' /f >/dev/null 2>&1 || true
echo "windows: Wine prefix ready in $(($(date +%s) - start)) s"

echo "windows: unit tests under Wine"
(cd "$win_build" && ctest --output-on-failure -L unit --timeout 600)

# --- End to end: vexlor.exe against the simulated board --------------------------------
bin=$root/$win_build/bin
failures=0
winpath() { echo "Z:${1//\//\\}"; }

# Starts the board on a fresh pty with the extra options given, and maps COM40 to it.
start_board() {
  dir=$scratch/run
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -r "$bin"/. "$dir"/
  mkfifo "$dir/sim.in"
  "$sim" --chip RZ62400 --chipdef "$dir/CHIPDEF.INI" --fill 0x00 --dump "$dir/flash.bin" "$@" \
    <"$dir/sim.in" >"$dir/sim.out" 2>"$dir/sim.err" &
  sim_pid=$!
  exec 3>"$dir/sim.in"
  for _ in $(seq 200); do
    grep -q '^PTY ' "$dir/sim.out" 2>/dev/null && break
    sleep 0.05
  done
  pty=$(sed -n 's/^PTY //p' "$dir/sim.out")
  [ -n "$pty" ] || { cat "$dir/sim.err" >&2; echo "windows: the board did not start" >&2; exit 1; }
  # Wine keeps COM1..COMn for the machine's own ports; COM40 is ours. COM1 of vexlor is
  # mapped to it the way a user maps any other device.
  ln -sfn "$pty" "$WINEPREFIX/dosdevices/com40"
  printf '[Ports]\r\n%s\r\n' "${ports:-COM1=COM40}" >"$dir/Customize.ini"
  printf '[Recent]\r\nCPU=0\r\nRATE=0\r\nWrite File=%s\r\nParameter File=%s\r\n' \
    "$(winpath "$dir/sample.mhx")" "$(winpath "$dir/sample.prm")" >"$dir/DATAFILE.TXT"
}

stop_board() {
  exec 3>&-
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
}

# run_case NAME EXPECTED_STATUS EXPECTED_RESULT (an extended regular expression for
# MESSFILE.TXT) [sim options...]
# The words after the hex file are $words (default "com1 no_reset"); the [Ports] entry
# is $ports (default COM1=COM40).
run_case() {
  local name=$1 want_status=$2 want_text=$3
  shift 3
  start_board "$@"
  local t0 status
  t0=$(date +%s)
  set +e
  timeout 300 "$wine" "$dir/vexlor.exe" "$(winpath "$dir/sample.mhx")" ${words:-com1 no_reset} \
    </dev/null >"$dir/out.txt" 2>"$dir/err.txt" 3>&-
  status=$?
  set -e
  stop_board
  local result
  result=$(tr -d '\r' <"$dir/MESSFILE.TXT" 2>/dev/null || echo "(no MESSFILE.TXT)")
  local ok=1
  [ "$status" = "$want_status" ] || ok=0
  grep -qE -- "$want_text" <<<"$result" || ok=0
  if [ "$want_status" != 0 ]; then
    [ "$(head -1 <<<"$result")" = NG ] || ok=0
  fi
  if [ "$name" = full ] && [ "$ok" = 1 ]; then
    # The board must hold exactly what the file decodes to.
    "$wine" "$dir/vexlor-cli.exe" convert "$(winpath "$dir/sample.mhx")" \
      "$(winpath "$dir/expected.bin")" --param "$(winpath "$dir/sample.prm")" \
      </dev/null >/dev/null 2>&1 3>&- || ok=0
    cmp -s "$dir/expected.bin" "$dir/flash.bin" || { echo "  the board's flash differs"; ok=0; }
  fi
  if [ "$ok" = 1 ]; then
    echo "windows e2e $name: ok (exit $status, $(($(date +%s) - t0)) s): $(head -c 80 <<<"$result" | tr '\n' ' ')"
  else
    echo "windows e2e $name: FAILED: exit $status (want $want_status), MESSFILE.TXT:" >&2
    echo "$result" >&2
    echo "--- stderr:" >&2
    cat "$dir/err.txt" >&2
    echo "--- board:" >&2
    cat "$dir/sim.err" >&2
    failures=$((failures + 1))
  fi
}

run_case full 0 '^OK$'
# A board that stops answering: the time-out (message 203).
run_case silent 1 '^ No\.003 timeout error$' --silent-after 2
# A board that hangs up: the port fails under the transfer (message 216 or 218, by whether
# a write or a read meets it first).
run_case hangup 1 '^ No\.01[56] COM port (read|write) error$' --hangup-after 2
# Ports above COM8, as USB adapters get them: com40 is the port COM40 itself (COM1,
# mapped nowhere, has no board), com12 the device [Ports] maps it to.
words="com40 no_reset" ports="COM1=" run_case com40 0 '^OK$'
words="com12 no_reset" ports="COM12=COM40" run_case com12 0 '^OK$'
# A word that is no port is refused before the board is touched, never taken for COM1.
words="com1 noreset" run_case unknown-word 2 '^The command line was refused: unknown word'

# Station set-up that could only fail later on the line is refused at once.
setup_case() {
  local name=$1 want=$2
  shift 2
  local status
  set +e
  "$wine" "$dir/vexlor-cli.exe" "$@" --program-dir "$(winpath "$dir")" \
    </dev/null >"$dir/out.txt" 2>"$dir/err.txt" 3>&-
  status=$?
  set -e
  if [ "$status" = 2 ] && grep -qF -- "$want" "$dir/err.txt"; then
    echo "windows setup $name: ok"
  else
    echo "windows setup $name: FAILED: exit $status (want 2), stderr:" >&2
    cat "$dir/err.txt" >&2
    failures=$((failures + 1))
  fi
}
printf '\177ELF' >"$dir/app.elf"
setup_case elf-hex "this build reads no ELF files" select --hex "$(winpath "$dir/app.elf")"
setup_case linux-device "is no Windows serial port" ports map 3 /dev/ttyUSB0

echo "windows: done in $(($(date +%s) - start)) s"
[ "$failures" = 0 ]
