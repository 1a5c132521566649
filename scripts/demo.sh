#!/usr/bin/env bash
# Installs what is missing for the tool alone, builds the module and the
# command-line renderer, and renders the demo transition (frames and a
# contact sheet) into out/demo. A line per step; each step's own output goes
# to a log file, shown only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --demo
log=$(mktemp "${TMPDIR:-/tmp}/morvenshutter-demo-XXXXXX.log")
step() {  # step MESSAGE COMMAND...
  echo "$1" >&2
  if ! "${@:2}" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "demo: failed: ${*:2} (the whole output is in $log)" >&2
    exit 1
  fi
}
# The tool's preset builds into the release directory without the tests and
# benchmarks, whose packages the demo does not install; the release preset
# turns them back on in the same directory.
step "demo: configuring (build/linux-release)" cmake --preset linux-tool
step "demo: building the module and the tool" \
  cmake --build --preset linux-tool -j "$(nproc)" --target Morvenshutter morvenshutter
rm -f "$log"
build/linux-release/cli/morvenshutter demo --out "${1:-out/demo}"
