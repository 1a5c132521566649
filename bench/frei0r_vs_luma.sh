#!/usr/bin/env bash
# The frei0r transition inside melt beside melt's own luma transition on the
# same job: 48 frames of 1920x1080 H.264 clip A mixed to clip B in the order
# of one map file, soft border 10 %, written as FFV1, every render thread of
# the machine (real_time=-N, an instance each); the plug-in also with a
# blur of 4 pixels. Then what loading the plug-in costs an editor's scan:
# the plug-in file alone, and with the image-file reader (OpenImageIO) it
# loads for a file gradient. One hyperfine run each, so the ratios come
# from one run.
#
#   bench/frei0r_vs_luma.sh [BUILD_DIR] [RUNS]
#
# Needs hyperfine, melt, python3 and the ffmpeg program (only to make the
# two test clips); a benchmark, never a test.
set -euo pipefail
. "$(dirname "$0")/transition_clips.sh"

build=${1:-build/linux-release}
runs=${2:-5}
tool=$(realpath "$build/cli/morvenshutter")
plugins=$(realpath "$build/frei0r/frei0r-1")
reader=$(realpath "$build/frei0r/morvenshutter/morvenshutter-images.so")
for needed in hyperfine melt ffmpeg python3; do
  command -v "$needed" >/dev/null || { echo "needs $needed" >&2; exit 1; }
done
[ -x "$tool" ] && [ -f "$plugins/morvenshutter.so" ] || { echo "build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

make_transition_clips "$tool"

threads=$(nproc)
mix="melt -quiet a.mp4 in=0 out=47 b.mp4 in=0 out=47 -mix 48"
out="-consumer avformat:out.mkv vcodec=ffv1 an=1 real_time=-$threads terminate_on_pause=1"
ours="$mix -mixer frei0r.morvenshutter 'Completion=0=0;-1=1' Gradient=map.png \
'Border Softness=0.1'"
export FREI0R_PATH="$plugins"

# Any frei0r transition pays for MLT turning both tracks into RGBA and the
# result back, which luma, blending in YUV, does not: a plain frei0r
# cross-fade (Debian's frei0r-plugins, when installed) shows that floor.
floor=()
if [ -f /usr/lib/frei0r-1/xfade0r.so ]; then
  export FREI0R_PATH="$plugins:/usr/lib/frei0r-1"
  floor=(-n "melt frei0r xfade0r (the host's floor)" "$mix -mixer frei0r.xfade0r $out")
fi

hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/melt.md" \
  -n "melt luma" "$mix -mixer luma resource=map.png softness=0.1 $out" \
  "${floor[@]}" \
  -n "melt morvenshutter blur 0" "$ours Blur=0 $out" \
  -n "melt morvenshutter blur 4 px" "$ours Blur=0.04 $out"

# Loading alone, as a scan does: the time over a bare interpreter is the
# loader's, binding the plug-in and the libraries it names.
load="import ctypes, sys; [ctypes.CDLL(f) for f in sys.argv[1:]]"
hyperfine --warmup 3 --runs $((runs * 10)) -N --export-markdown "$work/load.md" \
  -n "nothing loaded" "python3 -c '$load'" \
  -n "plug-in" "python3 -c '$load' $plugins/morvenshutter.so" \
  -n "plug-in and image reader" "python3 -c '$load' $plugins/morvenshutter.so $reader"
cat "$work/melt.md" "$work/load.md"
echo "cores: $threads (shared machine: figures from one run, ratios only)"
