# The zrv100 process a case started (ZRV_PID, its log $W/zrv$run.log):
# waiting for a line of its log, for its exit (STATUS), and stopping it as
# a player would. Sourced by the standalone cases; `fail` is theirs.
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
