#!/usr/bin/env bash
# How --jobs scales: the same sequence (clip A wiped over clip B in the
# order of a map, 1920x1080) with 1 job and with one job per core, TGA and
# EXR in and out, one pixel thread a frame (--threads 1) so that the jobs
# are the only parallelism. The two runs alternate, RUNS times, and the
# medians are printed: seconds and frames per second of the whole process,
# and of the rendering alone as the tool reports it (the process start is
# the same for any --jobs), and the processor seconds of the process, user
# and kernel. How much more processor time the frames take on every core
# than alone sets the ratio to expect, as printed at the end; then how the
# kernel itself scales at writing new frame files and first touching memory
# (mvs_page_scaling, when built). A benchmark, never a test.
#
#   bench/cli_jobs.sh [BUILD_DIR]     (default build/linux-release)
#   FRAMES=96 RUNS=5 JOBS=8 bench/cli_jobs.sh
#
# Frames are made in /dev/shm when it exists, so the disk is not measured.
# Needs ffmpeg (to make the clips) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux-release}
tool=$(realpath "$build/cli/morvenshutter")
frames=${FRAMES:-48}
runs=${RUNS:-3}
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d -p "$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "== inputs: $frames frames of 1920x1080 (A: test pattern with grain, B: bars with grain), a diagonal map"
mkdir -p A B
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=24 -vf noise=alls=12:allf=t \
    -frames:v "$frames" -start_number 0 A/a_%04d.tga
ffmpeg -loglevel error -f lavfi -i smptehdbars=size=1920x1080:rate=24 -vf noise=alls=12:allf=t \
    -frames:v "$frames" -start_number 0 B/b_%04d.tga
ffmpeg -loglevel error -f lavfi -i color=black:s=1920x1080 \
    -vf "format=gray,geq=lum='255*(X/W*0.7+Y/H*0.3)'" -frames:v 1 map.png
for clip in a b; do
    dir=$(echo $clip | tr ab AB)
    ffmpeg -loglevel error -start_number 0 -i $dir/${clip}_%04d.tga -start_number 0 \
        -format half $dir/${clip}_%04d.exr
done

python3 - "$tool" "$frames" "$runs" "$jobs" <<'PY'
import math, os, re, resource, shutil, statistics, subprocess, sys, time

tool, frames, runs, jobs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
said = re.compile(r"rendered in ([0-9.]+) s")


def run(ext, count):
    """One run: seconds of the process, seconds of rendering as the tool says,
    and the processor seconds of the process, user and kernel."""
    shutil.rmtree("out", ignore_errors=True)
    os.mkdir("out")
    command = [tool, "sequence", "--layer", f"A/a_%04d.{ext}", "--over", f"B/b_%04d.{ext}",
               "--gradient", "map.png", "--frames", str(frames), "--keys", f"0:0,{frames - 1}:100",
               "--out", f"out/o_%04d.{ext}", "--jobs", str(count), "--threads", "1"]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command, capture_output=True, text=True)
    whole = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed: {done.stderr}")
    return (whole, float(said.search(done.stderr).group(1)), after.ru_utime - before.ru_utime,
            after.ru_stime - before.ru_stime)


def started():
    times = []
    for _ in range(5):
        start = time.perf_counter()
        # The smallest job: what every job pays before its first frame.
        subprocess.run([tool, "map", "radial", "--size", "8x8", "--out", "start.png"],
                       capture_output=True, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


print(f"\n== --jobs 1 against --jobs {jobs}, {frames} frames, median of {runs} alternating runs "
      f"(fps = frames / seconds)")
print(f"process start of a job (morvenshutter map radial --size 8x8): {started():.3f} s")
print(f"{'format':<7}{'jobs':>5}{'process s':>11}{'fps':>8}{'rendering s':>13}{'fps':>8}"
      f"{'user s':>9}{'kernel s':>10}")
ratios = []
for ext in ("tga", "exr"):
    run(ext, jobs)  # warm-up: files in the page cache, libraries loaded once
    samples = {1: [], jobs: []}
    for _ in range(runs):
        for count in (1, jobs):
            samples[count].append(run(ext, count))
    medians = {}
    for count in (1, jobs):
        whole, rendering, user, kernel = (statistics.median(s[i] for s in samples[count])
                                          for i in range(4))
        medians[count] = (whole, rendering, user + kernel)
        print(f"{ext:<7}{count:>5}{whole:>11.2f}{frames / whole:>8.1f}{rendering:>13.2f}"
              f"{frames / rendering:>8.1f}{user:>9.2f}{kernel:>10.2f}")
    ratios.append((ext, medians[1][0] / medians[jobs][0], medians[1][1] / medians[jobs][1],
                   medians[jobs][2] / medians[1][2]))
# Frames are whole units: jobs frames at a time take ceil(frames / jobs) rounds.
bound = frames / math.ceil(frames / jobs)
print(f"\n{'ratio, 1 job to ' + str(jobs):<24}{'process':>9}{'rendering':>11}"
      f"{'processor growth':>18}{'expected':>10}")
# A frame on every core costing g times the processor time it costs alone
# makes a round last g frames of one job: bound / g to expect, however the
# frames are shared out (one job's time being its processor time). A little
# more in fact: the last round's few frames share the machine with fewer.
for ext, whole, rendering, growth in ratios:
    print(f"{ext:<24}{whole:>8.1f}x{rendering:>10.1f}x{growth:>17.2f}x{bound / growth:>9.1f}x")
print(f"(at most {bound:.1f}x for the rendering: {frames} frames take "
      f"{math.ceil(frames / jobs)} rounds of {jobs}; expected: that divided by the growth of "
      f"the processor time from 1 job to {jobs})")
PY

# What the kernel does alike for any program: new files and fresh memory on
# every core at once against one core, the frames' folder being this one.
scaling=$(dirname "$tool")/../bench/mvs_page_scaling
if [ -x "$scaling" ]; then
    echo
    "$scaling" . "$jobs"
fi
