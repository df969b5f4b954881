# Sourced (POSIX sh) by the tests that run a JACK server of their own.
#
# The first server on a machine creates JACK's shared registry, and a server
# starting at the same moment can find it half made and make it anew, which
# leaves the first one's clients unable to attach ("Cannot open ... client").
# So the servers of tests running in parallel start one at a time: a lock is
# held from jackd's start until a client reaches the server.
#
# JACK also runs at most eight servers on a machine at once: a server that
# finds eight running ("Too many servers already active") is started again
# once one of them has stopped, for up to about a minute.
#
# jackd_start LOG ARGS... starts `jackd ARGS...` (the server JACK_DEFAULT_SERVER
# names) and sets JACKD_PID; returns 1 if it exited or no client reached it
# within about 30 s. Uses file descriptor 9 while it runs.
jackd_start() {
  _log=$1
  shift
  # One lock file per user: a file another user made cannot be opened for
  # writing here (and one every user may write would invite a planted link).
  exec 9>>"${TMPDIR:-/tmp}/zrv-jackd-start-$(id -u).lock"
  flock -w 120 9 || true
  _ok=1
  for _try in $(seq 60); do
    # The server must not inherit the lock.
    jackd "$@" >"$_log" 2>&1 9>&- &
    JACKD_PID=$!
    for _ in $(seq 150); do
      timeout 2 jack_lsp >/dev/null 2>&1 && { _ok=0; break; }
      kill -0 "$JACKD_PID" 2>/dev/null || break
      sleep 0.1
    done
    [ $_ok = 0 ] && break
    grep -q "Too many servers" "$_log" || break
    wait "$JACKD_PID" 2>/dev/null
    sleep 1
  done
  exec 9>&-
  return $_ok
}
