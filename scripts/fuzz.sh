#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time (default 60 s each) from its
# seed corpus and every input that ever found a fault: mvs_fuzz over
# MainEntry (tests/fuzz/corpus, crashes) and mvs_fuzz_cli over the
# command-line tool's parsers (tests/fuzz/cli_corpus, cli_crashes). New
# inputs go to build/linux-fuzz/<target>/corpus; a failing input is left in
# build/linux-fuzz/<target>/artifacts: add it to the target's crashes folder
# (named for the fault) so that it stays a regular test once mended.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build/linux-fuzz

# fuzz TARGET FOLDER-PREFIX
fuzz() {
  local target=$1 prefix=$2
  local fuzzer=$build/tests/fuzz/$target work=$build/$target
  [ -x "$fuzzer" ] || { echo "fuzz.sh: build the linux-fuzz preset first" >&2; exit 1; }
  mkdir -p "$work/corpus" "$work/artifacts"
  if ! "$fuzzer" "$work/corpus" "tests/fuzz/${prefix}corpus" "tests/fuzz/${prefix}crashes" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" 2>"$work/fuzz.log"; then
    tail -n 60 "$work/fuzz.log" >&2
    echo "fuzz.sh: $target found a fault; its input is in $work/artifacts/" >&2
    exit 1
  fi
  echo "$target:"
  grep -E '^(#[0-9]+.*DONE|stat::)' "$work/fuzz.log" || true
}

fuzz mvs_fuzz ""
fuzz mvs_fuzz_cli cli_
