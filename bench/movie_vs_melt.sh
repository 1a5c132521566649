#!/usr/bin/env bash
# A whole movie-to-movie transition, morvenshutter beside melt's luma
# transition doing the same job: 48 frames of 1920x1080 H.264 clip A wiped
# to clip B in the order of one map, soft border 10 %, no blur, written as
# FFV1 (.mkv) and as H.264 (.mp4, CRF 18, the encoder's default preset).
# One hyperfine run measures all four, so the ratios come from one run.
#
#   bench/movie_vs_melt.sh [BUILD_DIR] [RUNS]
#
# Needs hyperfine, melt and the ffmpeg program (only to make the two test
# clips); a benchmark, never a test.
set -euo pipefail
. "$(dirname "$0")/transition_clips.sh"

build=${1:-build/linux-release}
runs=${2:-5}
tool=$(realpath "$build/cli/morvenshutter")
for needed in hyperfine melt ffmpeg; do
  command -v "$needed" >/dev/null || { echo "needs $needed" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

make_transition_clips "$tool"

ours="$tool sequence --layer a.mp4 --over b.mp4 --gradient map.png --keys 0:0,47:100 \
--softness 10 --blur 0"
theirs="melt -quiet a.mp4 in=0 out=47 b.mp4 in=0 out=47 -mix 48 -mixer luma \
resource=map.png softness=0.1 -consumer avformat:"
threads=$(nproc)

hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/results.md" \
  -n "morvenshutter FFV1" "$ours --out ours.mkv" \
  -n "melt FFV1" "${theirs}melt.mkv vcodec=ffv1 an=1 real_time=-$threads" \
  -n "morvenshutter H.264" "$ours --out ours.mp4" \
  -n "melt H.264" "${theirs}melt.mp4 vcodec=libx264 crf=18 an=1 real_time=-$threads"
cat "$work/results.md"
