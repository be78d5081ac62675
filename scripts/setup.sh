#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
set -euo pipefail
packages=(cmake ninja-build pkg-config g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
          qt6-base-dev qt6-multimedia-dev xvfb xauth openbox xdotool x11-utils python3 srecord binutils imagemagick fp-utils
          libelf-dev qt6-svg-dev help2man groff-base dpkg-dev file desktop-file-utils
          shared-mime-info libudev-dev nlohmann-json3-dev
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine64)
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
