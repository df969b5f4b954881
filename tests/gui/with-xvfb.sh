#!/bin/sh
# Runs a command against a private Xvfb server on a free display, and stops
# the server afterwards. Used as the test executable's launcher, so every test
# case gets a fresh server.
set -u
# Listing the tests needs no server (the build lists them after linking).
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done
dir=$(mktemp -d)
xpid=
trap '[ -n "$xpid" ] && kill "$xpid" 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 143' INT TERM
# -displayfd: the server picks a free display and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 2600x1600x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xpid=$!
while ! grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
  if ! kill -0 "$xpid" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(cat "$dir/display")" "$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
xpid=
exit $rc
