# Sourced by the scripts people run: every step either succeeds or says what
# failed, prints what the step printed, and says what to do.
#
#   step  "what it does" "what to do if it fails" command [args...]
#         the command's output shows as it runs
#   quiet "what it does" "what to do if it fails" command [args...]
#         the output is kept in a log and printed only if the command fails
#
# Both stop the script with the command's status when it fails. Anything else
# that fails under set -e is reported by the ERR trap with its line.

zrv_failed() {  # what, hint, status
  {
    echo
    echo "FAILED (status $3): $1"
    [ -z "$2" ] || echo "what to do: $2"
  } >&2
  exit "$3"
}

step() {
  local what=$1 hint=$2 rc=0
  shift 2
  "$@" || rc=$?
  [ "$rc" -eq 0 ] || zrv_failed "$what" "$hint" "$rc"
}

quiet() {
  local what=$1 hint=$2 rc=0 log
  shift 2
  log=$(mktemp "${TMPDIR:-/tmp}/zrv-step.XXXXXX")
  "$@" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "--- output of: $*" >&2
    cat "$log" >&2
    echo "---" >&2
  fi
  rm -f "$log"
  [ "$rc" -eq 0 ] || zrv_failed "$what" "$hint" "$rc"
}

zrv_trap_err() {
  trap 'rc=$?; echo "FAILED (status $rc): ${BASH_SOURCE[0]##*/} line $LINENO: $BASH_COMMAND" >&2' ERR
}

# stage "name" command [args...]: runs a stage of several steps in a subshell
# under set -e; a failed stage is named and added to ZRV_FAILED_STAGES, and
# the script goes on with the next one (zrv_stages_summary ends it).
ZRV_FAILED_STAGES=()
stage() {
  local name=$1 rc
  shift
  echo "== $name"
  trap - ERR
  set +e
  (
    set -e
    zrv_trap_err
    "$@"
  )
  rc=$?
  set -e
  zrv_trap_err
  if [ "$rc" -ne 0 ]; then
    echo "== FAILED (status $rc): $name" >&2
    ZRV_FAILED_STAGES+=("$name")
  fi
}

zrv_stages_summary() {
  if [ ${#ZRV_FAILED_STAGES[@]} -ne 0 ]; then
    echo >&2
    echo "stages that failed (their messages are above):" >&2
    printf '  - %s\n' "${ZRV_FAILED_STAGES[@]}" >&2
    exit 1
  fi
  echo "== every stage passed"
}

set -E
zrv_trap_err
