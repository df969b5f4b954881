#!/bin/sh
# The cabinet file chosen without our editor: jalv.gtk3's generic UI (-g) on
# a private Xvfb with a private JACK server on its dummy driver shows the
# plug-in's writable path parameter as a file button; the keyboard opens it
# (Shift+Tab from the first control reaches the last one, the button; Space
# opens its file dialog), the path is typed into the dialog's location entry
# (Ctrl+L) and taken with Return. jalv's dump of what passes between UI and
# plug-in (-d) must show the UI's patch:Set of the path and then the
# plug-in's own patch:Set of it on `notify` (the path it now plays), after
# its answer to the UI's patch:Get at the start (no file). For the mono
# plug-in (the file's messages share the MIDI input) and the stereo one (an
# input of their own).
#   jalv-generic.sh <jalv.gtk3> <dir holding zrv.lv2> <a WAV file> <CLAP id>
set -u
jalv=$1 lv2dir=$2 wav=$3 id=$4
work=$(mktemp -d)
xpid= jpid= hpid=
stop_jalv() {
  [ -n "$hpid" ] || return 0
  kill -TERM "$hpid" 2>/dev/null
  i=0
  while kill -0 "$hpid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  kill -9 "$hpid" 2>/dev/null
  wait "$hpid" 2>/dev/null
  hpid=
}
stop() {
  stop_jalv
  # The server ends by itself, so that JACK's registry frees its slot (a
  # killed server's slot stays taken until a server of its name starts).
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
  echo "host log:" >&2
  grep -v dconf "$work/host.log" >&2
  exit 1
}
until_ok() {
  _end=$(($(date +%s) + $1))
  shift
  while ! "$@"; do
    [ "$(date +%s)" -ge $_end ] && return 1
    sleep 0.2
  done
}

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
# A name with a space: the dump writes it as a file URI, %20 for the space.
cab="$work/cab one.wav"
cp "$wav" "$cab"
uri="file://$(echo "$cab" | sed 's/ /%20/g')"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
while ! grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; do
  kill -0 "$xpid" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
export DISPLAY=":$(cat "$work/display")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
# A server name of this build tree's own, reused by its next run (see
# jalv-editor.sh).
export JACK_DEFAULT_SERVER="zrv-jalvg-$(cd "$lv2dir" && pwd -P | md5sum | cut -c1-8)" JACK_NO_AUDIO_RESERVATION=1
. "$(dirname "$0")/../../common/jackd.sh"
jackd_start "$work/jack.log" --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 ||
  { echo "JACK did not start:" >&2; cat "$work/jack.log" >&2; exit 1; }
jpid=$JACKD_PID

# The dump's message headers, each with the path's lines in its message:
# "UI" for a message to the plug-in, "Plugin" for one from it.
said() {
  awk -v uri="$1" '/^## UI => Plugin/ { from = "UI" } /^## Plugin => UI/ { from = "Plugin" }
                   index($0, "patch:value " uri) { print from }' "$work/host.log" | tr '\n' ' '
}
answered() { said '""^^<http://lv2plug.in/ns/ext/atom#Path>' | grep -q Plugin; }
reported() { said "<$uri>" | grep -q 'UI Plugin'; }
dialog() { xdotool search --onlyvisible --name 'Open File' 2>/dev/null | head -n 1; }
has_dialog() { [ -n "$(dialog)" ]; }

for kind in mono stereo; do
  LV2_PATH="$lv2dir" stdbuf -oL "$jalv" -g -d "urn:clap:$id:$kind" >"$work/host.log" 2>&1 &
  hpid=$!
  top=$(timeout 60 xdotool search --sync --onlyvisible --name 'ZRV-100' | head -n 1)
  [ -n "$top" ] || fail "$kind: jalv showed no window for the plug-in"
  until_ok 20 answered || fail "$kind: the plug-in did not answer the generic UI's patch:Get with its path"
  # The file button is the last control: from the first (which has the
  # keyboard when the window opens) Shift+Tab goes round to it.
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$top" key shift+Tab
    sleep 0.3
    xdotool key space
    until_ok 10 has_dialog && break
    xdotool windowfocus --sync "$top" key Escape
  done
  d=$(dialog)
  [ -n "$d" ] || fail "$kind: the generic UI's file button opened no file dialog"
  # Keys the dialog takes before it is laid out are lost: the path goes in
  # once more while none reached the plug-in.
  for attempt in 1 2 3; do
    sleep 1
    xdotool windowfocus --sync "$d" key ctrl+l
    sleep 0.5
    xdotool type --delay 20 "$cab"
    sleep 0.5
    xdotool key Return
    until_ok 10 reported && break
    has_dialog || break
  done
  until_ok 10 reported ||
    fail "$kind: after the file dialog, no patch:Set of the path to the plug-in and back (seen: $(said "<$uri>"))"
  echo "$kind: the generic UI sent the path ($(said "<$uri>")), the plug-in reported it back"
  stop_jalv
done
echo "the cabinet file chosen in jalv's generic UI reached the mono and the stereo plug-in, which reported the path they play"
