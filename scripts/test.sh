#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux
# build first, then the Windows DLL and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
cmake --preset linux-release
cmake --build --preset linux-release -j "$jobs"
ctest --preset linux-release -j "$jobs"
scripts/test-windows.sh
