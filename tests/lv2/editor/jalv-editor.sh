#!/bin/sh
# The plug-in's UI in a real LV2 host: jalv.gtk3 on a private Xvfb with a
# private JACK server on its dummy driver loads the mono plug-in with its
# UI; editor_probe finds the editor embedded in jalv's window, sees it draw
# and turns a knob; jalv's own state, saved before and after through its
# Save State dialog (keyboard driven with xdotool), shows that the host's
# control port followed the knob; a larger jalv window makes the editor
# larger in its proportion; jalv then quits cleanly.
#   jalv-editor.sh <jalv.gtk3> <dir holding zrv.lv2> <editor_probe> <out-dir> <CLAP id>
set -u
jalv=$1 lv2dir=$2 probe=$3 out=$4 id=$5
work=$(mktemp -d)
xpid= jpid= hpid=
stop() {
  [ -n "$hpid" ] && kill -9 "$hpid" 2>/dev/null && wait "$hpid" 2>/dev/null
  if [ -n "$jpid" ]; then
    kill -TERM "$jpid" 2>/dev/null
    i=0
    while kill -0 "$jpid" 2>/dev/null && [ $i -lt 50 ]; do
      sleep 0.1
      i=$((i + 1))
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
fail() {
  echo "FAILED: $*" >&2
  "$probe" --shot "$out/lv2-jalv-failure.png"
  [ -n "$hpid" ] && ! kill -0 "$hpid" 2>/dev/null && echo "jalv is no longer running" >&2
  [ -n "$jpid" ] && ! kill -0 "$jpid" 2>/dev/null && echo "the JACK server is no longer running" >&2
  echo "host log:" >&2
  grep -v dconf "$work/host.log" >&2
  echo "JACK log:" >&2
  cat "$work/jack.log" >&2
  exit 1
}
# Runs the command "$2..." every 0.2 s until it succeeds, for at most $1 s.
until_ok() {
  _end=$(($(date +%s) + $1))
  shift
  while ! "$@"; do
    [ "$(date +%s)" -ge $_end ] && return 1
    sleep 0.2
  done
}

mkdir -p "$work/home" "$work/run" "$work/saves" "$out"
chmod 700 "$work/run"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
while ! grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; do
  kill -0 "$xpid" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
export DISPLAY=":$(cat "$work/display")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
# JACK's servers are named machine-wide: under a fixed name the same test
# of another build tree's run finds the name taken, and jalv plays on that
# run's server until it stops. A name of this build tree's own is reused by
# its next run, which reclaims the registry slot of a server that was killed
# (the registry frees a dead server's slot only for a server of its name).
export JACK_DEFAULT_SERVER="zrv-jalv-$(cd "$out" && pwd -P | md5sum | cut -c1-8)" JACK_NO_AUDIO_RESERVATION=1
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

# jalv's Save State dialog opens in its working folder.
cd "$work/saves"
# Lines as they come, so that a failure's host log is not short of them.
LV2_PATH="$lv2dir" stdbuf -oL "$jalv" "urn:clap:$id:mono" >"$work/host.log" 2>&1 &
hpid=$!

top=$(timeout 60 xdotool search --sync --onlyvisible --name 'ZRV-100' | head -n 1)
[ -n "$top" ] || fail "jalv showed no window for the plug-in"
grep -q "UI: *urn:clap:$id:ui" "$work/host.log" || fail "jalv did not choose the plug-in's UI"

# The state jalv saves: the control ports as the host holds them, and the
# plug-in's own state. Names with different first letters, so that the
# dialog's completion never picks an earlier one.
#
# Each step waits for what it needs, and an attempt whose keys or click jalv
# missed (a busy host can: the dialog still being laid out, the name's
# completion still being looked up) is dismissed and made again.
dialogs() { xdotool search --onlyvisible --name 'Save State' 2>/dev/null | head -n 1; }
no_dialog() { [ -z "$(dialogs)" ]; }
# The dialog's geometry, once two looks a second apart agree: the size it
# was mapped with is not yet the size it is laid out in.
settled() {
  _g=$(xdotool getwindowgeometry --shell "$dialog" 2>/dev/null) || return 1
  sleep 1
  [ "$_g" = "$(xdotool getwindowgeometry --shell "$dialog" 2>/dev/null)" ] && eval "$_g"
}
saved() { [ -s "$work/saves/$1/state.ttl" ]; }
save_once() {
  xdotool windowfocus --sync "$top" key ctrl+s
  dialog=$(timeout 20 xdotool search --sync --onlyvisible --name 'Save State' | head -n 1)
  [ -n "$dialog" ] || { why="jalv's Save State dialog did not open on ctrl+s"; return 1; }
  until_ok 15 settled || { why="the Save State dialog did not settle"; return 1; }
  # Its name field runs along the dialog's top edge; a click puts the
  # keyboard there (with no window manager, nothing else would).
  xdotool windowfocus --sync "$dialog" mousemove $((X + WIDTH / 2)) $((Y + 26)) click 1
  sleep 0.3
  xdotool type --delay 30 "$1"
  # A Return while the name's completion is still being looked up is lost.
  _n=0
  while ! saved "$1" && [ $_n -lt 8 ]; do
    xdotool key Return
    until_ok 2 saved "$1" && break
    no_dialog && break
    _n=$((_n + 1))
  done
  saved "$1" || {
    why="jalv saved no state as $1 after the name and Return (saved: $(ls "$work/saves" | tr '\n' ' '))"
    return 1
  }
  until_ok 15 no_dialog || { why="the Save State dialog stayed open after saving"; return 1; }
}
save() {
  for attempt in 1 2 3; do
    save_once "$1" && return
    echo "saving $1, attempt $attempt: $why" >&2
    # An Escape may first close a popup of the dialog's own.
    for _ in 1 2 3; do
      no_dialog && break
      xdotool windowfocus --sync "$(dialogs)" key Escape
      until_ok 5 no_dialog
    done
    no_dialog || fail "$why, and the dialog did not close on Escape"
  done
  fail "$why"
}
# The value of the control port with symbol $2 in saved state $1.
port() {
  tr -d '\n\t ' <"$work/saves/$1/state.ttl" | grep -o "lv2:symbol\"$2\";pset:value[-0-9.e+]*" | sed 's/.*pset:value//'
}

save before
"$probe" "$out" >"$work/probe.out" || { cat "$work/probe.out"; fail "the editor did not show, draw or take the drag"; }
cat "$work/probe.out"
save after
b=$(port before bass) a=$(port after bass)
echo "bass port: $b before the drag, $a after"
[ -n "$b" ] && [ -n "$a" ] || fail "no bass port in jalv's state"
awk -v a="$a" -v b="$b" 'BEGIN { exit !(a > b) }' || fail "the host's bass port did not follow the knob"
grep -q 'urn:clap:state' "$work/saves/after/state.ttl" || fail "jalv's state holds no plug-in state"

# jalv's window made larger, and taller than the editor's proportion (so
# that its width decides): the host resizes the editor's window with it, and
# the editor takes the largest size of its proportion that fits.
set -- $(sed -n 's/^editor \(0x[0-9a-f]*\) \([0-9]*\)x.*/\1 \2/p' "$work/probe.out")
editor=$1 width=$2
# Without a window manager the host may lay its window out again at its own
# size after ours, so a size it dropped is asked for again.
for attempt in 1 2 3; do
  xdotool windowsize "$top" $((width * 5 / 4)) $width
  "$probe" --size "$editor" $((width * 5 / 4)) >"$work/size.out" && break
  echo "resizing jalv's window, attempt $attempt: the editor stayed at $(cat "$work/size.out")" >&2
  [ $attempt = 3 ] && fail "the editor did not follow jalv's window with its proportion"
done
cat "$work/size.out"

kill -TERM "$hpid"
i=0
while kill -0 "$hpid" 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
wait "$hpid"
hrc=$?
hpid=
[ $hrc -eq 0 ] || fail "jalv exited with status $hrc"
echo "the editor opened inside jalv, drew, its knob drag reached jalv's control port, it followed jalv's window in its proportion; jalv quit cleanly"
