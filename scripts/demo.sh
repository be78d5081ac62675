#!/usr/bin/env bash
# Installs what is missing, builds, and shows what the program directory holds.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
ls build/bin
