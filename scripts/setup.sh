#!/usr/bin/env bash
# Installs what a build needs from Debian's packages, through sudo when not
# root. Packages already present are left alone.
#
#   scripts/setup.sh          everything: the tool, its tests, the benchmarks, the Windows build
#   scripts/setup.sh --demo   only what building the module and the tool takes (scripts/demo.sh)
#
# One line is shown per step; the package manager's own output goes to a log
# file, shown only when it fails.
set -euo pipefail

# The module and the command-line tool, built and run.
demo_packages=(
  build-essential cmake ninja-build pkg-config
  # OpenImageIO's CMake package names its tools, and fails without them.
  libopenimageio-dev openimageio-tools libcli11-dev libpng-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libswresample-dev
)
# Besides those: the tests, the sanitizer and fuzz builds, the Windows DLL
# under Wine, the layout check, the frei0r transition and the benchmarks.
packages=(
  libgtest-dev googletest libbenchmark-dev
  mingw-w64 g++-mingw-w64-x86-64-posix wine64
  clang libclang-rt-14-dev clang-format-16
  ffmpeg
  # Tests only: the one-node cluster of the render-farm test.
  slurm-wlm munge
  # The frei0r transition: its header, and the editors its tests run it in.
  frei0r-plugins-dev melt gstreamer1.0-plugins-bad gstreamer1.0-tools
  # The benchmarks' peers and yardsticks, which the tool itself never runs.
  hyperfine imagemagick libopencv-dev
)

case "${1:-}" in
  --demo) wanted=("${demo_packages[@]}") ;;
  "") wanted=("${demo_packages[@]}" "${packages[@]}") ;;
  *)
    echo "usage: $0 [--demo]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
. "$(dirname "$0")/steps.sh"
steps_begin setup
step "reading the package lists" "${sudo[@]}" apt-get update -q
step "installing ${missing[*]}" \
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
steps_end
