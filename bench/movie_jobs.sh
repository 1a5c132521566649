#!/usr/bin/env bash
# Movie jobs beside the codecs' own floor: a two-clip wipe (H.264 clip A
# wiped over H.264 clip B along a built-in diagonal map, soft border 10 %)
# at 1920x1080 and at 3840x2160, written as H.264 (.mp4, CRF 18) and as
# ProRes 4444 (.mov), with blur 0 and blur 10. Beside each output codec two
# runs of the ffmpeg program with the same encoder settings:
#   floor  decodes both clips and encodes one, nothing else: what any tool
#          doing this job pays for the codecs alone;
#   xfade  the same wipe through its xfade filter.
# For H.264 also "x264 alone": our output's frames, decoded into memory
# beforehand, encoded with the same settings and, as the tool runs its
# encoders, without transparent huge pages. No job that encodes those
# frames ends sooner, so xfade's wall to it is as far as any tool can go.
# And "x264 paced": the same encode while the ffmpeg program decodes both
# clips, which hands it each frame no sooner than the clips' frames of
# that time are decoded. x264 encodes nothing until its look-ahead holds
# 40 frames (its default preset's), so this is the least a job can take
# that must decode both clips before it has the frames to encode.
# Each command runs RUNS times, the rounds interleaved so that a busy spell
# of the machine hits every command alike; the table gives the medians of
# wall time, of CPU time (user + sys, steadier on a shared machine) and the
# largest peak resident memory (the kernel's max RSS of the process, what
# /usr/bin/time -v reports), then the ratios to the floor and to xfade.
#
#   bench/movie_jobs.sh [BUILD_DIR]        (default build/linux-release)
#   RUNS=5 FRAMES_HD=100 FRAMES_UHD=50 SIZES="1080 2160" bench/movie_jobs.sh
#
# Clips are made once with the ffmpeg program (test pictures with moving
# grain, so the decoders and encoders have real work) and kept in
# CLIPS (default BUILD_DIR/bench-clips); outputs go to a temporary folder,
# in /dev/shm when it exists so the disk is not measured. Needs ffmpeg and
# python3; a benchmark, never a test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux-release}
tool=$(realpath "$build/cli/morvenshutter")
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
for needed in ffmpeg python3; do
  command -v "$needed" >/dev/null || { echo "needs $needed" >&2; exit 1; }
done
clips=${CLIPS:-$build/bench-clips}
mkdir -p "$clips"
clips=$(realpath "$clips")
work=$(mktemp -d -p "$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$work"' EXIT

# clip NAME SOURCE SIZE FRAMES: an H.264 clip of a lavfi source with grain.
clip() {
  local file="$clips/$1_$3_$4.mp4"
  if [ ! -s "$file" ]; then
    echo "making $file" >&2
    ffmpeg -loglevel error -y -f lavfi -i "$2=size=$3:rate=24" -vf noise=alls=12:allf=t \
      -frames:v "$4" -c:v libx264 -pix_fmt yuv420p "$file.part.mp4"
    mv "$file.part.mp4" "$file"
  fi
  echo "$file"
}

clip_sets=()
for size in ${SIZES:-1080 2160}; do
  case $size in
    1080) dims=1920x1080 frames=${FRAMES_HD:-100} ;;
    2160) dims=3840x2160 frames=${FRAMES_UHD:-50} ;;
    *) echo "SIZES are 1080 and 2160" >&2; exit 2 ;;
  esac
  clip_sets+=("${size}p $frames $(clip a testsrc2 $dims "$frames") $(clip b smptehdbars $dims "$frames") $dims")
done

python3 - "$tool" "$work" "${RUNS:-3}" "$(nproc)" "${clip_sets[@]}" <<'PY'
import ctypes, os, statistics, subprocess, sys, time

tool, work, runs, cores = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
clip_sets = [s.split() for s in sys.argv[5:]]

# The output codecs with the same settings for the tool and for ffmpeg.
codecs = {
    "H.264": ("mp4", ["-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p"]),
    "ProRes": ("mov", ["-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"]),
}


libc = ctypes.CDLL(None, use_errno=True)


def without_huge_pages():
    libc.prctl(41, 1, 0, 0, 0)  # PR_SET_THP_DISABLE, inherited by the program run


def measure(command, preexec=None):
    """(wall s, user+sys s, max RSS MB) of one run of command, preexec run
    in the child before it."""
    start = time.perf_counter()
    with open(os.path.join(work, "stderr"), "w+") as err:
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=err,
                                 preexec_fn=preexec)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        if status != 0:
            err.seek(0)
            sys.exit(f"{' '.join(command)} failed: {err.read()}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


jobs = []  # (group, name, command, what the child runs first)
for label, frames, a, b, dims in clip_sets:
    seconds = int(frames) / 24
    for codec, (extension, settings) in codecs.items():
        group = f"{label} {codec}"
        out = os.path.join(work, f"out.{extension}")
        ours = {blur: [tool, "sequence", "--layer", a, "--over", b, "--gradient",
                       "linear:angle=30", "--keys", f"0:0,{int(frames) - 1}:100",
                       "--softness", "10", "--blur", blur, "--out", out] for blur in ("0", "10")}
        for blur, command in ours.items():
            jobs.append((group, f"morvenshutter blur {blur}", command, None))
        quiet = ["ffmpeg", "-loglevel", "error", "-y"]
        ffmpeg = quiet + ["-i", a, "-i", b]
        if codec == "H.264":
            # Our blur-0 output's frames, raw, for the encoder alone.
            raw = os.path.join(work, f"ours_{label}.yuv")
            measure(ours["0"])
            measure(quiet + ["-i", out, "-f", "rawvideo", "-pix_fmt", "yuv420p", raw])
            frames_in = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", dims, "-r", "24", "-i", raw]
            jobs.append((group, "x264 alone", quiet + frames_in + settings + [out],
                         without_huge_pages))
            jobs.append((group, "x264 paced",
                         ffmpeg + frames_in + ["-map", "2:v"] + settings
                         + [out, "-map", "0:v", "-f", "null", "-", "-map", "1:v", "-f", "null", "-"],
                         without_huge_pages))
        jobs.append((group, "ffmpeg floor",
                     ffmpeg + ["-map", "0:v"] + settings
                     + [out, "-map", "1:v", "-f", "null", "-"], None))
        jobs.append((group, "ffmpeg xfade",
                     ffmpeg + ["-filter_complex",
                               f"[0:v][1:v]xfade=transition=wipeleft:duration={seconds}:offset=0"]
                     + settings + [out], None))

samples = {id(job): [] for job in jobs}
# Warm-up: the clips in the page cache, the libraries loaded once.
for _, _, a, b, _ in clip_sets:
    for clip in (a, b):
        with open(clip, "rb") as f:
            while f.read(1 << 24):
                pass
measure([tool, "--version"])
measure(["ffmpeg", "-version"])
for _ in range(runs):
    for job in jobs:
        samples[id(job)].append(measure(job[2], job[3]))

print(f"\n== movie jobs, {cores} cores, median of {runs} interleaved runs "
      f"(ratios: wall and max RSS to the floor; xfade's wall to ours and to x264's)")
print(f"{'job':<16}{'command':<24}{'wall s':>8}{'cpu s':>8}{'max MB':>8}"
      f"{'/floor':>8}{'RSS/floor':>10}{'xfade/us':>9}")
for group in dict.fromkeys(job[0] for job in jobs):
    rows = {}
    for job in jobs:
        if job[0] == group:
            got = samples[id(job)]
            rows[job[1]] = (statistics.median(s[0] for s in got),
                            statistics.median(s[1] for s in got), max(s[2] for s in got))
    floor, xfade = rows["ffmpeg floor"], rows["ffmpeg xfade"]
    for name, (wall, cpu, rss) in rows.items():
        ours = name.startswith("morvenshutter")
        ratio = f"{wall / floor[0]:>7.2f}x{rss / floor[2]:>9.2f}x" if ours else " " * 18
        versus = f"{xfade[0] / wall:>8.2f}x" if ours or name.startswith("x264") else ""
        print(f"{group:<16}{name:<24}{wall:>8.2f}{cpu:>8.1f}{rss:>8.0f}{ratio}{versus}")
PY
