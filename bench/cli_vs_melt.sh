#!/usr/bin/env bash
# The command-line renderer on 48 frames of 1920x1080, beside melt's luma
# transition doing the same job (clip A wiped to clip B in the order of one
# map), in one run: PNG in and out, TGA and EXR in and out, the PNG
# compression levels, --jobs from 1 to all cores, and the memory peak of a
# 4K 16-bit render. A benchmark, never a test: it takes minutes and its
# figures depend on the machine.
#
#   bench/cli_vs_melt.sh [BUILD_DIR]     (default build/linux-release)
#
# Needs ffmpeg (to make the clips), melt, hyperfine and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux-release}
tool=$(realpath "$build/cli/morvenshutter")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
frames=48
cd "$work"

echo "== inputs: $frames frames of 1920x1080 (clip A: test pattern with grain, clip B: bars with grain), a diagonal map"
mkdir -p A B
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=24 -vf noise=alls=12:allf=t \
    -frames:v $frames -start_number 0 A/a_%04d.png
ffmpeg -loglevel error -f lavfi -i smptehdbars=size=1920x1080:rate=24 -vf noise=alls=12:allf=t \
    -frames:v $frames -start_number 0 B/b_%04d.png
ffmpeg -loglevel error -f lavfi -i color=black:s=1920x1080 \
    -vf "format=gray,geq=lum='255*(X/W*0.7+Y/H*0.3)'" -frames:v 1 map.png
for ext in tga exr; do
    for clip in A B; do
        lower=$(echo $clip | tr AB ab)
        ffmpeg -loglevel error -i $clip/${lower}_%04d.png -start_number 0 \
            $([ $ext = exr ] && echo -format half) $clip/${lower}_%04d.$ext
    done
done

last=$((frames - 1))
ours() {  # ours EXT [options...]: A wiped to B, frames out/o_%04d.EXT
    local ext=$1
    shift
    echo "$tool sequence --layer A/a_%04d.$ext --over B/b_%04d.$ext --gradient map.png \
--frames $frames --keys 0:0,$last:100 --out out/o_%04d.$ext $*"
}
alone() {  # alone EXT [options...]: A wiped, alpha kept, no background
    local ext=$1
    shift
    echo "$tool sequence --layer A/a_%04d.$ext --gradient map.png \
--frames $frames --keys 0:0,$last:100 --out out/o_%04d.$ext $*"
}
theirs() {  # theirs EXT VCODEC: melt's luma transition, frames M/m_%04d.EXT
    echo "melt -quiet -profile atsc_1080p_24 A/a_%04d.$1 in=0 out=$last -track B/b_%04d.$1 \
in=0 out=$last -transition luma resource=$work/map.png in=0 out=$last a_track=0 b_track=1 \
-consumer avformat:M/m_%04d.$1 vcodec=$2 real_time=-$cores terminate_on_pause=1"
}
run() {  # run NAME COMMAND: hyperfine, fresh output folders each time
    hyperfine --warmup 1 --runs "${RUNS:-3}" --prepare 'rm -rf out M; mkdir -p out M' \
        --export-json "$1.json" -n "$1" "$2" >/dev/null
    python3 - "$1.json" "$frames" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print(f"{r['command']:<32} {r['mean']:7.2f} s ± {r['stddev']:.2f}  {int(sys.argv[2]) / r['mean']:6.1f} fps")
PY
}

echo
echo "== the same job side by side (mean of ${RUNS:-3} runs; fps = $frames / mean)"
run "melt PNG" "$(theirs png png)"
run "morvenshutter PNG" "$(ours png)"
run "melt TGA" "$(theirs tga targa)"
run "morvenshutter TGA" "$(ours tga)"
run "morvenshutter EXR" "$(ours exr)"
run "morvenshutter PNG, A alone" "$(alone png)"

echo
echo "== PNG compression: time and size of the $frames frames written; one layer picture,"
echo "   read once, so the time is the writing (and the render)"
still="$tool sequence --layer A/a_0000.png --gradient map.png --frames $frames \
--keys 0:0,$last:100 --out out/o_%04d.png"
for level in 0 1 3 6 9; do
    run "png level $level" "$still --png-compression $level"
    rm -rf out && mkdir out && eval "$still --png-compression $level" 2>/dev/null
    echo "    $(du -sb out | cut -f1 | awk '{printf "%.1f MB", $1 / 1e6}')"
done
python3 - <<'PY'
import json
six = json.load(open("png level 6.json"))["results"][0]["mean"]
for level in (0, 1, 3, 9):
    t = json.load(open(f"png level {level}.json"))["results"][0]["mean"]
    print(f"    level {level}: {six / t:.1f}x the speed of level 6")
PY

echo
echo "== --jobs: 1 against $cores, one pixel thread each (--threads 1), so the jobs are the only parallelism"
for ext in tga exr; do
    run "$ext jobs 1" "$(ours $ext) --jobs 1 --threads 1"
    run "$ext jobs all" "$(ours $ext) --jobs $cores --threads 1"
    python3 - "$ext" "$cores" <<'PY'
import json, sys
one = json.load(open(f"{sys.argv[1]} jobs 1.json"))["results"][0]["mean"]
every = json.load(open(f"{sys.argv[1]} jobs all.json"))["results"][0]["mean"]
print(f"    {sys.argv[1]}: {one / every:.1f}x from 1 job to {sys.argv[2]}")
PY
done
for name in "melt PNG" "melt TGA"; do
    other=${name/melt/morvenshutter}
    python3 - "$name" "$other" <<'PY'
import json, sys
m = json.load(open(sys.argv[1] + ".json"))["results"][0]["mean"]
o = json.load(open(sys.argv[2] + ".json"))["results"][0]["mean"]
print(f"{sys.argv[2]}: {m / o:.1f}x the frames per second of {sys.argv[1]}")
PY
done

echo
echo "== memory: peak of one 4K 16-bit render with a 4K 16-bit map, over the bare process"
ffmpeg -loglevel error -f lavfi -i testsrc2=size=3840x2160 -frames:v 1 -pix_fmt rgba64be big.png
ffmpeg -loglevel error -f lavfi -i color=black:s=3840x2160 \
    -vf "format=gray16be,geq=lum='65535*X/W'" -frames:v 1 bigmap.png
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
# The bare process with the part that moves pixels loaded (about no longer loads it).
bare=$(peak "$tool" map radial --size 8x8 --out out/bare.png)
for blur in 0 10; do
    kb=$(peak "$tool" render --layer big.png --gradient bigmap.png --blur $blur --out out/big.png)
    frame=$((3840 * 2160 * 8 / 1024))
    echo "blur $blur: peak $((kb / 1024)) MB, bare $((bare / 1024)) MB, above bare $(((kb - bare) / 1024)) MB =" \
        "$(python3 -c "print(f'{($kb - $bare) / $frame:.2f}')") x the $((frame / 1024)) MB input frame"
done
