#!/usr/bin/env bash
# Cross-builds the Windows module and the test suite (preset mingw-release),
# runs the tests under Wine through CTest, and checks that the Linux and
# Windows modules render identical pixels (render_checksums in both builds;
# each build is also held to the golden record by the test render_golden).
# Exits non-zero when a build, a test or the comparison fails.
#
#   MVS_LINUX_BUILD_DIR  Linux build to compare with (default
#                        build/linux-release, configured by its preset
#                        when missing)
#   JOBS                 parallel build and test jobs (default: all cores)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
win_dir="$root/build/mingw-release"
linux_dir=${MVS_LINUX_BUILD_DIR:-build/linux-release}
wine_run=("$root/scripts/wine-run.sh" "$win_dir/wineprefix")

cmake --preset mingw-release
cmake --build --preset mingw-release -j "$jobs"

# Wine's first start takes seconds and talks; do it before any test runs.
"${wine_run[@]}" cmd /c exit 0

status=0
ctest --preset mingw-release -j "$jobs" --no-tests=error || status=1

echo "Comparing Linux and Windows renders"
if [ ! -f "$linux_dir/CMakeCache.txt" ]; then
  if [ "$linux_dir" = build/linux-release ]; then
    cmake --preset linux-release
  else
    cmake -S . -B "$linux_dir" -DCMAKE_BUILD_TYPE=Release
  fi
fi
cmake --build "$linux_dir" -j "$jobs" --target render_checksums Morvenshutter

linux_sums=$("$linux_dir/tests/resources/render_checksums")
# Windows console output ends lines with CR LF.
windows_sums=$("${wine_run[@]}" "$win_dir/tests/resources/render_checksums.exe" | tr -d '\r')
if [ -z "$linux_sums" ]; then
  echo "render_checksums printed nothing" >&2
  status=1
elif diff <(echo "$linux_sums") <(echo "$windows_sums"); then
  echo "Linux and Windows renders agree ($(echo "$linux_sums" | wc -l) lines of the record)"
else
  echo "Linux and Windows renders differ (< Linux, > Windows)" >&2
  status=1
fi

exit "$status"
