#!/usr/bin/env bash
# Every speed the tool is held to, in one run, beside its peers: start-up
# (--version, --help, about, the map listing, one small map) against the
# ffmpeg program's; one 1920x1080 PNG rendered with a built-in map against
# ffmpeg's and ImageMagick's plain PNG copy; --jobs from 1 to every core on
# 48 TGA and 48 EXR frames (bench/cli_jobs.sh); the frame rate beside melt's
# luma transition (bench/cli_vs_melt.sh); the movie jobs
# (bench/movie_jobs.sh, when it is there); and the module's own ratio table
# (mvs_bench). Each time is the mean of RUNS runs by hyperfine, each peak
# the resident memory of one more run by GNU time. The table at the end
# gives every row with its goal, from this one run, and the core count. A
# benchmark, never a test: it takes minutes and its figures depend on the
# machine and on what else runs on it.
#
#   bench/tool_speed.sh [BUILD_DIR]         (default build/linux-release)
#   RUNS=10 SKIP="melt movies module" bench/tool_speed.sh
#
# Needs the ffmpeg program, hyperfine, GNU time and python3; melt and
# ImageMagick for their rows, which are left out without them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/linux-release}")
tool=$build/cli/morvenshutter
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
for needed in ffmpeg hyperfine python3 /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "needs $needed" >&2; exit 1; }
done
work=$(mktemp -d -p "$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
trap 'rm -rf "$work"' EXIT
export RUNS=${RUNS:-5}
skip=" ${SKIP:-} "

# The scripts of the longer rows, run as they are; their output is kept for
# the table and shown as it comes.
part() {  # part NAME SCRIPT ARGS...: the script's output into $work/NAME.out
  local name=$1
  shift
  if [[ $skip == *" $name "* ]]; then
    return
  fi
  echo
  echo "######## $*"
  "$@" 2>&1 | tee "$work/$name.out" || echo "(failed: $*)" | tee -a "$work/$name.out"
}

python3 - "$tool" "$work" "$RUNS" "$skip" <<'PY'
import json, os, shlex, subprocess, sys

tool, work, runs, skip = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
os.chdir(work)
ffmpeg = ["ffmpeg", "-loglevel", "error", "-y"]
# A plain test picture, as compressible as a graphic: noise would make every
# PNG writer's time its compressor's.
subprocess.run(ffmpeg + ["-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=1", "-frames:v", "1",
                         "layer.png"], check=True)


def real_convert():
    """ImageMagick's own convert, or None (another program may answer to the name)."""
    for path in ("/usr/bin/convert", "/usr/bin/convert-im6.q16"):
        try:
            done = subprocess.run([path, "-version"], capture_output=True, text=True)
        except OSError:
            continue
        if done.returncode == 0 and "ImageMagick" in done.stdout:
            return path
    return None


def measure(command):
    """(mean seconds over the runs, peak resident MB of one more run)."""
    subprocess.run(["hyperfine", "-N", "--warmup", "1", "--runs", str(runs), "--export-json",
                    "h.json", shlex.join(command)], check=True, capture_output=True)
    mean = json.load(open("h.json"))["results"][0]["mean"]
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, capture_output=True,
                          text=True)
    if done.returncode != 0:
        sys.exit(f"{shlex.join(command)} failed: {done.stderr}")
    return mean, int(done.stderr.strip().splitlines()[-1]) / 1024


rows = []  # (row, ours s, ours MB, peer, peer s, peer MB, goal s, goal MB)


def row(name, command, goal_s=None, goal_mb=None, peer=None):
    seconds, mb = measure(command)
    peer_s = peer_mb = None
    if peer:
        peer_s, peer_mb = measure(peer[1])
    rows.append((name, seconds, mb, peer[0] if peer else "", peer_s, peer_mb, goal_s, goal_mb))
    print(f"{name:<44} {seconds:7.3f} s {mb:6.0f} MB" +
          (f"   {peer[0]}: {peer_s:.3f} s {peer_mb:.0f} MB" if peer else ""), flush=True)


print(f"== start-up and one frame, mean of {runs} runs, {os.cpu_count()} cores", flush=True)
row("--version", [tool, "--version"], 0.08, 60, ("ffmpeg -version", ["ffmpeg", "-version"]))
row("--help", [tool, "--help"], 0.08, 60)
row("render --help", [tool, "render", "--help"], 0.08, 60)
row("about", [tool, "about"], 0.08, 60)
if subprocess.run([tool, "maps"], capture_output=True).returncode == 0:
    row("maps", [tool, "maps"], 0.08, 60)
row("map radial --size 64x64", [tool, "map", "radial", "--size", "64x64", "--out", "m.png"],
    0.08, 60)
peers = [("ffmpeg PNG -> PNG", ffmpeg + ["-i", "layer.png", "copy.png"])]
convert = real_convert()
if convert:
    peers.append(("ImageMagick PNG -> PNG", [convert, "layer.png", "copy.png"]))
one = [tool, "render", "--layer", "layer.png", "--gradient", "linear:angle=30",
       "--completion", "50", "--out", "out.png"]
row("render 1920x1080 PNG, built-in map", one, 0.2, None, peers[0])
for peer in peers[1:]:
    row("render 1920x1080 PNG, built-in map", one, 0.2, None, peer)
if not convert:
    print("(ImageMagick not installed: its row is left out)")
json.dump(rows, open("rows.json", "w"))
PY

part jobs env RUNS="$RUNS" bench/cli_jobs.sh "$build"
if command -v melt >/dev/null; then
  part melt env RUNS="$RUNS" bench/cli_vs_melt.sh "$build"
else
  echo "(melt not installed: its rows are left out)"
fi
if [ -x bench/movie_jobs.sh ]; then
  part movies env RUNS="$RUNS" bench/movie_jobs.sh "$build"
fi
if [ -x "$build/bench/mvs_bench" ]; then
  part module "$build/bench/mvs_bench" \
    --benchmark_filter='Blur4K/(project|opencv)/|Render4K/(8|16)/blur(0|10)/t'"$(nproc)"'$'
fi

python3 - "$work" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import json, os, re, sys

work, cores, load = sys.argv[1], sys.argv[2], sys.argv[3]


def read(name):
    path = os.path.join(work, name + ".out")
    return open(path).read() if os.path.exists(path) else ""


def verdict(value, limit, at_most=True):
    return "met" if (value <= limit if at_most else value >= limit) else "MISSED"


print(f"\n== every row, this run: {cores} cores, load average {load} at the end "
      "(a shared machine's figures vary)")
print(f"{'row':<44}{'ours':>17}  {'peer':<36}{'ratio':>7}  {'goal':<16}")
for name, s, mb, peer, ps, pmb, gs, gmb in json.load(open(os.path.join(work, "rows.json"))):
    goal, met = "", []
    if gs is not None:
        goal += f"<= {gs:g} s"
        met.append(verdict(s, gs))
    if gmb is not None:
        goal += f", <= {gmb:g} MB"
        met.append(verdict(mb, gmb))
    peer_text = f"{peer} {ps:.3f} s {pmb:.0f} MB" if peer else ""
    ratio = f"{s / ps:.2f}x" if peer else ""
    status = "MISSED" if "MISSED" in met else ("met" if met else "")
    print(f"{name:<44}{s:>7.3f} s {mb:>4.0f} MB  {peer_text:<36}{ratio:>7}  {goal:<16} {status}")

jobs = re.findall(r"^(tga|exr)\s+([0-9.]+)x\s+([0-9.]+)x", read("jobs"), re.M)
for ext, whole, rendering in jobs:
    print(f"{'--jobs 1 -> ' + cores + ', 48 ' + ext.upper() + ' frames, whole process':<44}"
          f"{whole + 'x':>17}  {'(rendering alone ' + rendering + 'x)':<36}{'':>7}  "
          f"{'>= 10x':<16} {verdict(float(whole), 10, False)}")
for ext, goal in (("PNG", 6), ("TGA", 10)):
    found = re.search(rf"morvenshutter {ext}: ([0-9.]+)x the frames per second", read("melt"))
    if found:
        print(f"{'beside melt, 48 frames ' + ext + ' -> ' + ext:<44}{found.group(1) + 'x':>17}  "
              f"{'melt luma, frame rate':<36}{'':>7}  {'>= ' + str(goal) + 'x':<16} "
              f"{verdict(float(found.group(1)), goal, False)}")
module = read("module")
if module:
    print("\nthe module's ratios (mvs_bench, this run):")
    table = module[module.find("Ratios of wall time"):]
    for line in table.splitlines()[1:]:
        if "OpenCV" in line or "blur 10 / blur 0" in line or line.startswith("ratio"):
            print("  " + line)
if read("movies"):
    print("\nthe movie jobs: the table of bench/movie_jobs.sh above")
PY
