#!/usr/bin/env bash
# Runs the quick start of docs/simulator.md word for word, on a fresh copy of the build's
# program directory: the commands of its sh blocks, with the pty the simulator really made
# in place of the example's /dev/pts/7. Fails when a command fails or the run is not OK.
#   quick_start.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-quick-start.XXXXXX")
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# A fresh build: the program directory as the build makes it, nothing chosen yet.
mkdir -p "$scratch/build"
cp -r "$bin" "$scratch/build/bin"
rm -f "$scratch"/build/bin/{DATAFILE.TXT,Customize.ini,MESSFILE.TXT}

# The sh blocks of the quick start section, in order.
awk '/^## Quick start/{on=1; next} /^## /{on=0} on && /^```sh/{block=1; next}
     on && /^```/{block=0; next} block' "$src/docs/simulator.md" >"$scratch/blocks"
sim_line=$(grep -m1 'vexlor-sim' "$scratch/blocks")
grep -v 'vexlor-sim' "$scratch/blocks" | grep -v '^#' >"$scratch/steps.sh"
[ -s "$scratch/steps.sh" ] || { echo "no quick-start commands found" >&2; exit 1; }

cd "$scratch"
sim_line=${sim_line//\/tmp\/flash.bin/$scratch\/flash.bin}
eval "exec $sim_line" >sim.out 2>sim.err </dev/null &
sim_pid=$!
for _ in $(seq 100); do grep -q '^PTY ' sim.out 2>/dev/null && break; sleep 0.1; done
pty=$(sed -n 's/^PTY //p' sim.out)
[ -n "$pty" ] || { echo "the simulator named no pty" >&2; cat sim.err >&2; exit 1; }
sed -i "s#/dev/pts/7#$pty#g" steps.sh
echo "quick start, as documented (pty $pty):"
sed 's/^/  $ /' steps.sh
bash -euo pipefail steps.sh >steps.out 2>&1 || { cat steps.out >&2; exit 1; }
cat steps.out
grep -qx 'OK' steps.out || { echo "the documented run did not say OK" >&2; exit 1; }
