#!/usr/bin/env bash
# The frei0r transition inside melt beside melt's own luma transition on the
# same job: 48 frames of 1920x1080 H.264 clip A (YUV 4:2:0) mixed to clip B
# in the order of one map file, soft border 10 %, written as FFV1 in YUV
# 4:2:0, every render thread of the machine (real_time=-N, an instance
# each; neither transition sets threads of its own); the plug-in also with
# a blur of 4 pixels. The profile is the clips' own (1080p at 24 fps): left
# to itself melt renders a first frame at its default PAL size before it
# takes the clips', which costs either transition a frame and the plug-in a
# map fitted to a size it never renders again. Beside it, never instead of
# it, the same job on RGB clips (FFV1 BGRA, written as BGRA), where luma
# pays the conversion to YUV and back that the plug-in pays on YUV clips.
# The plug-in also with the built-in map the file was drawn from, which
# spares it loading the image-file reader (OpenImageIO) on its first frame.
# Then what loading the plug-in costs an editor's scan:
# the plug-in file alone, and with the image-file reader (OpenImageIO) it
# loads for a file gradient. One hyperfine run each, so the ratios come
# from one run; beside each wall time the processor time, steadier on a
# shared machine.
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
for clip in a b; do
  ffmpeg -v error -i $clip.mp4 -c:v ffv1 -pix_fmt bgra $clip-rgb.mkv
done

threads=$(nproc)
melt="melt -quiet -profile atsc_1080p_24"
out="-consumer avformat:out.mkv vcodec=ffv1 an=1 real_time=-$threads terminate_on_pause=1"
export FREI0R_PATH="$plugins"

# Any frei0r transition pays for MLT turning both tracks into RGBA and the
# result back, which luma, blending in YUV, does not: a plain frei0r
# cross-fade (Debian's frei0r-plugins, when installed) shows that floor.
xfade=false
if [ -f /usr/lib/frei0r-1/xfade0r.so ]; then
  export FREI0R_PATH="$plugins:/usr/lib/frei0r-1"
  xfade=true
fi

# transitions NAME A B OUT: the transitions from clip A to clip B written
# with the consumer options OUT, timed into NAME.md and NAME.json.
transitions() {
  local mix="$melt $2 in=0 out=47 $3 in=0 out=47 -mix 48" floor=()
  local ours="$mix -mixer frei0r.morvenshutter 'Completion=0=0;-1=1' Gradient=map.png \
'Border Softness=0.1'"
  if $xfade; then
    floor=(-n "melt frei0r xfade0r (the host's floor)" "$mix -mixer frei0r.xfade0r $4")
  fi
  hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/$1.md" --export-json "$work/$1.json" \
    -n "melt luma" "$mix -mixer luma resource=map.png softness=0.1 $4" \
    "${floor[@]}" \
    -n "melt morvenshutter blur 0" "$ours Blur=0 $4" \
    -n "melt morvenshutter blur 4 px" "$ours Blur=0.04 $4" \
    -n "melt morvenshutter blur 0, built-in map" "${ours/map.png/linear:angle:30} Blur=0 $4"
}
transitions yuv a.mp4 b.mp4 "$out"
transitions rgb a-rgb.mkv b-rgb.mkv "$out pix_fmt=bgra"

# Processor time (user and system) of each command's mean run.
cpu_times() {
  python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("| `%s` | %.3f |" % (r["command"], r["user"] + r["system"]))' "$1"
}

# Loading alone, as a scan does: the time over a bare interpreter is the
# loader's, binding the plug-in and the libraries it names.
load="import ctypes, sys; [ctypes.CDLL(f) for f in sys.argv[1:]]"
hyperfine --warmup 3 --runs $((runs * 10)) -N --export-markdown "$work/load.md" \
  -n "nothing loaded" "python3 -c '$load'" \
  -n "plug-in" "python3 -c '$load' $plugins/morvenshutter.so" \
  -n "plug-in and image reader" "python3 -c '$load' $plugins/morvenshutter.so $reader"
for clips in yuv rgb; do
  case $clips in
    yuv) echo "### H.264 clips (YUV 4:2:0) to FFV1 YUV 4:2:0" ;;
    rgb) echo "### FFV1 BGRA clips to FFV1 BGRA" ;;
  esac
  cat "$work/$clips.md"
  echo
  echo "| Command | CPU [s] |"
  echo "|:---|---:|"
  cpu_times "$work/$clips.json"
  echo
done
cat "$work/load.md"
echo "cores: $threads (shared machine: figures from one run, ratios only)"
