#!/usr/bin/env bash
# Runs the libFuzzer target over MainEntry for a bounded time (default 60 s)
# from the seed corpus and every input that ever found a fault. New inputs
# go to build/linux-fuzz/corpus; a failing input is left in
# build/linux-fuzz/artifacts: add it to tests/fuzz/crashes/ (named for the
# fault) so that it stays a regular test once mended.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build/linux-fuzz
fuzzer=$build/tests/fuzz/mvs_fuzz
[ -x "$fuzzer" ] || { echo "fuzz.sh: build the linux-fuzz preset first" >&2; exit 1; }
mkdir -p "$build/corpus" "$build/artifacts"
if ! "$fuzzer" "$build/corpus" tests/fuzz/corpus tests/fuzz/crashes \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" 2>"$build/fuzz.log"; then
  tail -n 60 "$build/fuzz.log" >&2
  echo "fuzz.sh: the fuzzer found a fault; its input is in $build/artifacts/" >&2
  exit 1
fi
grep -E '^(#[0-9]+.*DONE|stat::)' "$build/fuzz.log" || true
