#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing (with sudo when not
# run as root). What it installs depends on what for:
#   ./scripts/setup.sh            build (Qt window included) and the demo
#   ./scripts/setup.sh tests      that, and what the tests use (GoogleTest, Xvfb, reference
#                                 converters, sanitizer runtime, manual-page and package tools)
#   ./scripts/setup.sh windows    that, and the mingw-w64 cross compiler and Wine
set -euo pipefail
build=(cmake ninja-build pkg-config g++ qt6-base-dev qt6-multimedia-dev qt6-svg-dev libelf-dev
       libudev-dev nlohmann-json3-dev libgtest-dev libgmock-dev help2man groff-base)
tests=(clang libclang-rt-14-dev xvfb xauth openbox xdotool x11-utils python3 srecord binutils
       imagemagick fp-utils dpkg-dev file desktop-file-utils shared-mime-info)
windows=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine64)
case "${1:-build}" in
  build) packages=("${build[@]}") ;;
  tests) packages=("${build[@]}" "${tests[@]}") ;;
  windows) packages=("${build[@]}" "${tests[@]}" "${windows[@]}") ;;
  *) echo "usage: $0 [build|tests|windows]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
