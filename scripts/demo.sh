#!/usr/bin/env bash
# Installs what is missing for the tool alone, builds the module and the
# command-line renderer, and renders the demo transition (frames and a
# contact sheet) into out/demo. A line per step; each step's own output goes
# to a log file, shown only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --demo
. scripts/steps.sh
steps_begin demo
# The tool's preset builds into the release directory without the tests and
# benchmarks, whose packages the demo does not install; the release preset
# turns them back on in the same directory.
step "configuring (build/linux-release)" cmake --preset linux-tool
step "building the module and the tool" \
  cmake --build --preset linux-tool -j "$(nproc)" --target Morvenshutter morvenshutter
steps_end
build/linux-release/cli/morvenshutter demo --out "${1:-out/demo}"
