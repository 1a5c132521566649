#!/usr/bin/env bash
# The whole edit in one command, morvenshutter's transition beside the
# ffmpeg program (xfade + acrossfade) and melt (luma + mix) doing the same
# job: five seconds of clip A, the last two wiped over the first two of
# clip B along a soft diagonal, then the rest of B, H.264 at CRF 18 with
# AAC sound. One hyperfine run times all three, so the ratios come from one
# run; GNU time then gives each one's peak memory.
#
#   bench/edit_vs_peers.sh [BUILD_DIR] [SIZE] [RUNS]   (default 1920x1080, 3 runs)
#
# Needs hyperfine, melt, the ffmpeg program and GNU time; a benchmark,
# never a test.
set -euo pipefail

build=${1:-build/linux-release}
size=${2:-1920x1080}
runs=${3:-3}
tool=$(realpath "$build/cli/morvenshutter")
for needed in hyperfine melt ffmpeg /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "needs $needed" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Moving pictures with a tone each, 5 s at 25 fps.
ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=25" -f lavfi -i sine=f=440:r=48000 \
  -t 5 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest a.mp4
ffmpeg -v error -f lavfi -i "testsrc2=size=$size:rate=25" -f lavfi -i sine=f=660:r=48000 \
  -t 5 -vf hue=h=180,vflip -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest b.mp4
threads=$(nproc)

ours="$tool transition a.mp4 b.mp4 --duration 2s --gradient linear:angle=30 --softness 10 \
--out ours.mp4"
ffmpeg="ffmpeg -v error -y -i a.mp4 -i b.mp4 -filter_complex \
'[0:v][1:v]xfade=transition=diagtl:duration=2:offset=3[v];[0:a][1:a]acrossfade=d=2[a]' \
-map '[v]' -map '[a]' -c:v libx264 -crf 18 -pix_fmt yuv420p -c:a aac ffmpeg.mp4"
melt="melt -quiet a.mp4 b.mp4 -mix 50 -mixer luma softness=0.1 -mixer mix:-1 \
-consumer avformat:melt.mp4 vcodec=libx264 crf=18 acodec=aac real_time=-$threads"

echo "== $size, $(nproc) cores"
hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/results.md" \
  -n "morvenshutter transition" "$ours" -n "ffmpeg xfade + acrossfade" "$ffmpeg" \
  -n "melt luma + mix" "$melt"
cat "$work/results.md"
echo "== peak memory (GNU time, maximum resident set)"
for name in ours ffmpeg melt; do
  /usr/bin/time -f "$name: %e s, %M kB" bash -c "${!name}" 2>&1 | tail -1
done
