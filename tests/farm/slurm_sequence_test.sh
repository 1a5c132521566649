#!/usr/bin/env bash
# A one-node Slurm cluster on this machine (munged with a key of its own,
# slurmctld and slurmd on localhost, everything in a temporary folder,
# stopped on the way out whatever happens) runs a 48-frame sequence as a
# job array of 4 chunks through scripts/slurm-sequence.sh, to a PNG pattern
# and to an FFV1 movie; each result is compared with the same sequence
# rendered in one process. Exits 77 (a skip) where no cluster can start.
#
#   tests/farm/slurm_sequence_test.sh MORVENSHUTTER SLURM-SEQUENCE-SCRIPT
set -euo pipefail

tool=$(realpath "$1")
recipe=$(realpath "$2")

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}
if [ "$(id -u)" -ne 0 ]; then
  # As scripts/setup.sh does, through sudo when it asks for no password.
  if sudo -n true 2>/dev/null; then
    exec sudo -n bash "$0" "$tool" "$recipe"
  fi
  skip "starting munged, slurmctld and slurmd takes root (or sudo without a password)"
fi
for program in munged slurmctld slurmd sbatch sinfo ffmpeg; do
  command -v "$program" >/dev/null || skip "no $program (scripts/setup.sh installs slurm-wlm and munge)"
done

work=$(mktemp -d /tmp/mvs-slurm-XXXXXX)
pids=()
# shellcheck disable=SC2317 # called by the trap
stop() {
  local status=$?
  # Jobs first, on this cluster alone: their steps outlive slurmd.
  if [ -n "${SLURM_CONF:-}" ] && [ -S "$work"/munge.sock ]; then
    scancel --user="$(id -un)" 2>/dev/null || true
    for _ in $(seq 50); do
      [ -z "$(squeue -h 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in "$work"/*.log "$work"/*.stderr "$work"/farm/slurm-*.out; do
      [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap stop EXIT
trap 'exit 130' INT TERM

# Two free ports: another cluster or a test run beside this one may hold some.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    # Nothing answers there.
    (echo >/dev/tcp/127.0.0.1/"$port") 2>/dev/null || { echo "$port"; return; }
  done
}
ctl_port=$(free_port)
node_port=$(free_port)
[ "$node_port" != "$ctl_port" ] || node_port=$((ctl_port + 1))

mkdir -p "$work"/state "$work"/spool "$work"/farm "$work"/one
chmod 700 "$work"
head -c 1024 /dev/urandom >"$work"/munge.key
chmod 400 "$work"/munge.key
munged --foreground --key-file="$work"/munge.key --socket="$work"/munge.sock \
  --pid-file="$work"/munged.pid --log-file="$work"/munged.log --seed-file="$work"/munge.seed \
  --force 2>>"$work"/munged.log &
pids+=($!)

host=$(hostname -s)
# The node as slurmd finds it; its memory may move, so the file's figures stand.
node=$(slurmd -C | head -n 1 | sed "s/^NodeName=[^ ]*/NodeName=$host NodeAddr=127.0.0.1/")
: >"$work"/plugstack.conf
cat >"$work"/slurm.conf <<EOF
ClusterName=mvs
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctl_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.sock
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
PlugStackConfig=$work/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
$node
PartitionName=mvs Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$work"/slurm.conf

for _ in $(seq 50); do
  [ -S "$work"/munge.sock ] && break
  sleep 0.1
done
[ -S "$work"/munge.sock ] || { echo "munged did not start" >&2; exit 1; }
# In the foreground, so they are this script's to stop; their stderr
# repeats their log but for what comes before the log is open.
slurmctld -D -i -f "$SLURM_CONF" 2>"$work"/slurmctld.stderr &
pids+=($!)
slurmd -D -f "$SLURM_CONF" 2>"$work"/slurmd.stderr &
pids+=($!)
for _ in $(seq 300); do
  [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && break
  sleep 0.1
done
[ "$(sinfo -h -o %T 2>/dev/null)" = idle ] || { echo "the node did not come up: $(sinfo 2>&1)" >&2; exit 1; }

# The sequence: a wipe over a second picture, 48 frames, 16 bits.
"$tool" map noise:scale=40,seed=3 --size 640x360 --out "$work"/layer.png
"$tool" map clock:start=30 --size 640x360 --out "$work"/over.png
sequence=(--layer "$work"/layer.png --over "$work"/over.png --gradient radial --frames 48
  --keys "0:0,47:100" --ease inout --softness 20 --auto-softness --blur 2)

now() {
  date +%s%N
}
seconds() {
  local ms=$((($(now) - $1) / 1000000))
  printf '%d.%02d' $((ms / 1000)) $((ms % 1000 / 10))
}
# Polls the job every tenth of a second (sbatch --wait looks only every few
# seconds, which would be most of the time measured): its status, or 124
# when it has not ended within 150 s.
wait_for_job() {
  local id=$1 state
  for _ in $(seq 1500); do
    state=$(scontrol -o show job "$id" | grep -o 'JobState=[A-Z_]*' | cut -d= -f2)
    case $state in
      COMPLETED) return 0 ;;
      PENDING | RUNNING | CONFIGURING | COMPLETING) sleep 0.1 ;;
      *) echo "job $id ended $state: $(scontrol -o show job "$id")" >&2; return 1 ;;
    esac
  done
  echo "job $id did not end within 150 s" >&2
  return 124
}
status=0
for out in wipe_%04d.png wipe.mkv; do
  start=$(now)
  "$tool" sequence "${sequence[@]}" --out "$work/one/$out" 2>/dev/null
  single=$(seconds "$start")
  start=$(now)
  finish=$(cd "$work"/farm && "$recipe" --tool "$tool" 12 -- "${sequence[@]}" --out "$work/farm/$out" 2>/dev/null)
  wait_for_job "$finish"
  farm=$(seconds "$start")
  printf 'slurm_sequence_test: %s: array job of 4 chunks and its finishing job %s s, one process %s s\n' "$out" "$farm" "$single"
  if [ "$out" = wipe.mkv ]; then
    # Every packet byte for byte at its time, and every decoded frame.
    for decode in copy decode; do
      codec=(-c copy)
      [ "$decode" = copy ] || codec=()
      if ! cmp -s <(ffmpeg -nostdin -v error -i "$work/one/$out" "${codec[@]}" -f framemd5 - | grep -v '^#') \
        <(ffmpeg -nostdin -v error -i "$work/farm/$out" "${codec[@]}" -f framemd5 - | grep -v '^#'); then
        echo "the farm's $out differs from one process's ($decode)" >&2
        status=1
      fi
    done
    [ ! -e "$work/farm/$out.chunks" ] || { echo "the chunks of $out were left behind" >&2; status=1; }
  else
    for k in $(seq 0 47); do
      file=$(printf "wipe_%04d.png" "$k")
      cmp "$work/one/$file" "$work/farm/$file" || status=1
    done
  fi
done

# A chunk that fails: the job after the array never runs, and nothing is
# joined from the chunks that were rendered.
bad=("${sequence[@]}")
bad[1]="$work"/missing_%04d.png
finish=$(cd "$work"/farm && "$recipe" --tool "$tool" 12 -- "${bad[@]}" --out "$work/farm/failed.mkv" 2>/dev/null)
if wait_for_job "$finish" 2>/dev/null || [ -e "$work/farm/failed.mkv" ]; then
  echo "the job after a failed chunk ran, or wrote failed.mkv" >&2
  status=1
fi
exit "$status"
