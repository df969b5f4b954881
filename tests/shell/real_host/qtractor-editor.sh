#!/bin/sh
# Opens the plug-in's editor inside a real host: the host runs on a private
# Xvfb with a private JACK server on its dummy driver, loads a session with the
# plug-in on its master output, and host_probe plays the user.
#   qtractor-editor.sh <zrv.clap> <fake_alsa_seq.so> <host_probe> <session.qts.in> <out-dir>
set -u
module=$1 fakeseq=$2 probe=$3 template=$4 out=$5
work=$(mktemp -d)
xpid= jpid= hpid=
stop() {
  # Every child is reaped: JACK's registry in shared memory takes a server that
  # still exists as a process, even a dead one, for a running one.
  [ -n "$hpid" ] && kill -9 "$hpid" 2>/dev/null && wait "$hpid" 2>/dev/null
  if [ -n "$jpid" ]; then
    # Going down by itself, the server also frees its registry entry.
    kill -TERM "$jpid" 2>/dev/null
    i=0
    while kill -0 "$jpid" 2>/dev/null && [ $i -lt 50 ]; do
      sleep 0.1
      i=$((i + 1))
      # A server that has exited and waits to be reaped counts as gone.
      [ "$(ps -o stat= -p "$jpid" 2>/dev/null | cut -c1)" = Z ] && break
    done
    kill -9 "$jpid" 2>/dev/null
    wait "$jpid" 2>/dev/null
  fi
  [ -n "$xpid" ] && kill -9 "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 143' INT TERM

mkdir -p "$work/home/.config/rncbc.org" "$work/run"
chmod 700 "$work/run"
# The host opens a plug-in's own editor rather than its generic form, and shows
# its mixer at start; no autosave files.
cat >"$work/home/.config/rncbc.org/Qtractor.conf" <<CONF
[Plugins]
OpenEditor=true
QueryEditorType=false

[AutoSave]
Enabled=false

[Options]
Logging\\MessagesLog=true
Logging\\MessagesLogPath=$work/messages.log

[Geometry]
qtractorMixer\\visible=true
CONF
sed -e "s|@DIR@|$work|" -e "s|@MODULE@|$module|" "$template" >"$work/session.qts"

Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
while ! grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; do
  kill -0 "$xpid" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
export DISPLAY=":$(cat "$work/display")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
# A server name of this build tree's own: the registry has only a few slots,
# and reclaims the entry of a server that is gone only for a new server of
# the same name, so the name is the same from run to run; under a name for
# every tree, the same test of another tree's run would find it taken and
# the host would play on that run's server until it stopped.
export JACK_DEFAULT_SERVER="zrv-qtr-$(mkdir -p "$out" && cd "$out" && pwd -P | md5sum | cut -c1-8)" JACK_NO_AUDIO_RESERVATION=1

. "$(dirname "$0")/../../common/jackd.sh"
jackd_start "$work/jack.log" --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512
started=$?
jpid=$JACKD_PID
# The server that answered must be the one started here.
kill -0 "$jpid" 2>/dev/null || started=1
if [ $started != 0 ]; then
  echo "JACK did not start:" >&2
  cat "$work/jack.log" >&2
  exit 1
fi

LD_PRELOAD="$fakeseq" qtractor "$work/session.qts" >"$work/host.log" 2>&1 &
hpid=$!
"$probe" "$hpid" "$out"
prc=$?
if [ $prc -ne 0 ]; then
  echo "host log:" >&2
  cat "$work/host.log" >&2
  echo "host messages:" >&2
  cat "$work/messages.log" >&2
  echo "JACK log:" >&2
  cat "$work/jack.log" >&2
  exit 1
fi
wait "$hpid"
hrc=$?
hpid=
if [ $hrc -ne 0 ]; then
  echo "the host exited with status $hrc:" >&2
  cat "$work/host.log" >&2
  exit 1
fi
echo "the editor opened, drew, took input, closed and reopened inside the host; the host quit cleanly"
