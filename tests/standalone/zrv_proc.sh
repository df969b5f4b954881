# The processes of a standalone case: its JACK server (dummy backend,
# JACK_PID; tests/common/jackd.sh sourced first) and the zrv100 it started
# (ZRV_PID, its log $W/zrv$run.log): waiting for a line of the log, for the
# exit (STATUS), and stopping it as a player would. Sourced by the cases;
# `fail` is theirs.
start_jack() {  # RATE PERIOD [SERVER OPTIONS...]
  local started=1
  jackd_start "$W/jackd.log" -n "$JACK_DEFAULT_SERVER" "${@:3}" -d dummy -r "$1" -p "$2" || started=0
  JACK_PID=$JACKD_PID
  [ $started = 1 ] || fail "jackd did not start"
}
# Stopped, not killed, so that it releases its name and shared memory.
stop_jack() {
  kill "$JACK_PID" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$JACK_PID" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$JACK_PID" 2>/dev/null || true
  wait "$JACK_PID" 2>/dev/null || true
  JACK_PID=""
}
wait_log() {  # PATTERN SECONDS
  for _ in $(seq $(($2 * 10))); do
    grep -q "$1" "$W/zrv$run.log" && return 0
    kill -0 "$ZRV_PID" 2>/dev/null || fail "zrv100 exited while waiting for '$1'"
    sleep 0.1
  done
  fail "no '$1' from zrv100 within $2 s"
}
wait_exit() {  # SECONDS: sets STATUS
  for _ in $(seq $(($1 * 10))); do
    if ! kill -0 "$ZRV_PID" 2>/dev/null; then
      STATUS=0; wait "$ZRV_PID" || STATUS=$?; ZRV_PID=""; return 0
    fi
    sleep 0.1
  done
  fail "zrv100 did not exit within $1 s"
}
stop_zrv() { kill -INT "$ZRV_PID"; wait_exit 15; [ "$STATUS" = 0 ] || fail "zrv100 exited with $STATUS"; }
