#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux
# build, the same under the address, undefined-behaviour and thread
# sanitizers, a bounded fuzzing run, then the Windows DLL and its tests under
# Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# The tree laid out as .clang-format states it, before anything is built.
scripts/check-format.sh
jobs=$(nproc)
cmake --preset linux-release
cmake --build --preset linux-release -j "$jobs"
ctest --preset linux-release -j "$jobs"
# The module and its tests again under the address and undefined-behaviour
# sanitizers: an out-of-bounds read of a world fails here, not by chance.
cmake --preset linux-sanitize
cmake --build --preset linux-sanitize -j "$jobs"
ctest --preset linux-sanitize -j "$jobs"
# The module and its tests under the thread sanitizer: concurrent renders
# through one module must share nothing.
cmake --preset linux-tsan
cmake --build --preset linux-tsan -j "$jobs"
ctest --preset linux-tsan -j "$jobs"
# A minute of fuzzing MainEntry through the stand-in (clang, libFuzzer,
# address and undefined-behaviour sanitizers).
cmake --preset linux-fuzz
cmake --build --preset linux-fuzz -j "$jobs"
scripts/fuzz.sh 60
scripts/test-windows.sh
