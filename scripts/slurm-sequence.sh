#!/usr/bin/env bash
# Renders one `morvenshutter sequence` on a Slurm cluster: a job array of
# one task a chunk of CHUNK frames (each `sequence ... --range A-B`), and a
# job that starts once every task has succeeded and joins the chunk movies
# into the movie asked for, or, for a frame pattern, checks that every
# frame's file is there. Every path must be on the file system the nodes
# share; the jobs run in the current directory.
#
#   scripts/slurm-sequence.sh [--tool PATH] [--wait] CHUNK -- SEQUENCE-OPTIONS...
#
# SEQUENCE-OPTIONS are those of `morvenshutter sequence`, --frames N
# included (the number of chunks follows from it); --range and
# --contact-sheet are the script's to refuse. --tool is the morvenshutter
# binary (default: the one on PATH); --wait returns when the last job has
# ended, with its status. sbatch's own variables (SBATCH_PARTITION,
# SBATCH_ACCOUNT, SBATCH_TIMELIMIT, ...) reach every job. A movie's chunks
# are written to OUT.chunks/ beside it and removed once joined.
set -euo pipefail

die() {
  echo "slurm-sequence: $*" >&2
  exit 2
}

movie_extensions="mp4 m4v mov mkv webm avi mxf mpg mpeg ts m2ts flv ogv wmv 3gp y4m nut"
is_movie() {
  local ext=${1##*.}
  ext=${ext,,}
  [[ $1 == *.* && " $movie_extensions " == *" $ext "* ]]
}

# The pattern's file of frame k: %d and %0Nd as printf has them, #### as
# many digits as there are #.
frame_file() {
  local pattern=$1 k=$2
  if [[ $pattern =~ (#+) ]]; then
    local hashes=${BASH_REMATCH[1]}
    pattern=${pattern/"$hashes"/%0${#hashes}d}
  fi
  # shellcheck disable=SC2059 # the pattern is the format
  printf "$pattern" "$k"
}

# Inside a job: run a chunk, or finish the sequence.
if [[ ${1:-} == --task ]]; then
  # --task TOOL CHUNK FRAMES CHUNKDIR -- OPTIONS: OPTIONS' --out is already
  # the chunk's movie or the pattern.
  tool=$2 chunk=$3 frames=$4 chunkdir=$5
  shift 6
  first=$((SLURM_ARRAY_TASK_ID * chunk))
  last=$((first + chunk - 1 < frames - 1 ? first + chunk - 1 : frames - 1))
  # A movie's chunk is named by its first frame, in place of @CHUNK@.
  args=("${@//@CHUNK@/$(printf '%s/part_%09d' "$chunkdir" "$first")}")
  exec "$tool" sequence "${args[@]}" --range "$first-$last"
fi
if [[ ${1:-} == --finish ]]; then
  # --finish TOOL FRAMES OUT OUT_START CHUNKDIR
  tool=$2 frames=$3 out=$4 out_start=$5 chunkdir=$6
  if [[ -n $chunkdir ]]; then
    "$tool" join "$chunkdir"/part_* --out "$out"
    rm -rf -- "$chunkdir"
    exit 0
  fi
  missing=0
  for ((k = 0; k < frames; k++)); do
    file=$(frame_file "$out" $((out_start + k)))
    if [[ ! -f $file ]]; then
      echo "slurm-sequence: frame $k is missing: $file" >&2
      missing=$((missing + 1))
    fi
  done
  if ((missing > 0)); then
    echo "slurm-sequence: $missing of $frames frames are missing" >&2
    exit 1
  fi
  echo "slurm-sequence: all $frames frames of $out are there"
  exit 0
fi

tool=morvenshutter
wait=()
while [[ ${1:-} == --* ]]; do
  case $1 in
    --tool) tool=${2:?--tool needs a path}; shift 2 ;;
    --wait) wait=(--wait); shift ;;
    --) break ;;
    *) die "unknown option $1" ;;
  esac
done
chunk=${1:-}
[[ $chunk =~ ^[1-9][0-9]*$ ]] || die "CHUNK must be a whole number of frames, 1 or more (got '${chunk}')"
[[ ${2:-} == -- ]] || die "usage: slurm-sequence.sh [--tool PATH] [--wait] CHUNK -- SEQUENCE-OPTIONS..."
shift 2
tool=$(command -v "$tool") || die "no morvenshutter binary: give --tool PATH"
tool=$(realpath "$tool")

args=("$@") frames="" out="" out_start=0
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[$i]} in
    --frames) frames=${args[$((i + 1))]:-} ;;
    --frames=*) frames=${args[$i]#--frames=} ;;
    --out) out=${args[$((i + 1))]:-} out_at=$((i + 1)) ;;
    --out=*) out=${args[$i]#--out=} out_at=$i ;;
    --out-start) out_start=${args[$((i + 1))]:-} ;;
    --out-start=*) out_start=${args[$i]#--out-start=} ;;
    --range | --range=* | --contact-sheet | --contact-sheet=*)
      die "${args[$i]%%=*} is for one machine's run; the script splits the frames itself" ;;
  esac
done
[[ $frames =~ ^[1-9][0-9]*$ ]] || die "give the sequence's --frames N: the chunks follow from it"
[[ -n $out ]] || die "give the sequence's --out"
chunkdir=""
if is_movie "$out"; then
  chunkdir=$(realpath -m -- "$out").chunks
  mkdir -p -- "$chunkdir"
  # Chunks of an earlier run would not fit this one's.
  rm -f -- "$chunkdir"/part_*
  ext=${out##*.}
  # The task puts its chunk's name in place of @CHUNK@.
  args[out_at]=@CHUNK@.$ext
  [[ ${args[$((out_at - 1))]} == --out ]] || args[out_at]=--out=@CHUNK@.$ext
fi
tasks=$(((frames + chunk - 1) / chunk))
script=$(realpath "$0")
array=$(sbatch --parsable --job-name=mvs-chunks --array=0-$((tasks - 1)) \
  "$script" --task "$tool" "$chunk" "$frames" "$chunkdir" -- "${args[@]}")
array=${array%%;*}
echo "slurm-sequence: job array $array: $tasks chunks of up to $chunk frames" >&2
what="checks the frames of"
[[ -z $chunkdir ]] || what="joins the chunks into"
echo "slurm-sequence: the job after it $what $out" >&2
sbatch --parsable "${wait[@]}" --job-name=mvs-finish --dependency=afterok:"$array" \
  --kill-on-invalid-dep=yes "$script" --finish "$tool" "$frames" "$out" "$out_start" "$chunkdir"
