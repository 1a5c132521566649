#!/usr/bin/env bash
# Installs what a build needs from Debian's packages, through sudo when not
# root. Packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev googletest libbenchmark-dev
  libopenimageio-dev openimageio-tools libcli11-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  mingw-w64 g++-mingw-w64-x86-64-posix wine64
  clang libclang-rt-14-dev clang-format-16
  ffmpeg
  # Tests only: the one-node cluster of the render-farm test.
  slurm-wlm munge
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
