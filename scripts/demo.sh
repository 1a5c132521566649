#!/usr/bin/env bash
# Installs what is missing, builds the module and the command-line renderer,
# and renders the demo transition (frames and a contact sheet) into out/demo.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset linux-release
cmake --build --preset linux-release -j "$(nproc)" --target Morvenshutter morvenshutter
build/linux-release/cli/morvenshutter demo --out "${1:-out/demo}"
