#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine and returns its exit code:
#   wine-run.sh PREFIX_DIR PROGRAM.exe [ARGS...]
# The cross build's CMAKE_CROSSCOMPILING_EMULATOR, so CTest runs tests
# through it. Wine's own diagnostics are turned off, and the one-time prefix
# setup (slow, chatty) happens here under a lock with its output in
# PREFIX_DIR.log, so a test's output and status are the program's alone.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: wine-run.sh PREFIX_DIR PROGRAM [ARGS...]" >&2
  exit 2
fi
prefix=$1
shift

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEARCH=win64
# No prompts to install Wine's .NET and HTML engines.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineboot=$(command -v wineboot || echo "$(dirname "$wine")/wineboot")

mkdir -p "$(dirname "$prefix")"
if [ ! -f "$prefix/.mvs-ready" ]; then
  (
    flock 9
    if [ ! -f "$prefix/.mvs-ready" ]; then
      log="$prefix.log"
      if ! "$wineboot" -i >"$log" 2>&1; then
        echo "wine-run.sh: setting up the Wine prefix failed, see $log" >&2
        exit 1
      fi
      # wineboot returns before the prefix is fully written.
      wineserver_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver)
      "$wineserver_bin" -w >>"$log" 2>&1 || true
      touch "$prefix/.mvs-ready"
    fi
  ) 9>"$prefix.lock"
fi

exec "$wine" "$@"
