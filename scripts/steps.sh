# Sourced by the set-up scripts: a line per step, each step's own output in
# one log file that is shown only when a step fails.
#
#   steps_begin NAME    the log is made; NAME starts every line
#   step MESSAGE COMMAND...
#   steps_end           the log is removed

steps_begin() {
  steps_name=$1
  steps_log=$(mktemp "${TMPDIR:-/tmp}/morvenshutter-$1-XXXXXX.log")
}

step() {
  echo "$steps_name: $1" >&2
  if ! "${@:2}" >>"$steps_log" 2>&1; then
    tail -n 40 "$steps_log" >&2
    echo "$steps_name: failed: ${*:2} (the whole output is in $steps_log)" >&2
    exit 1
  fi
}

steps_end() {
  rm -f "$steps_log"
}
