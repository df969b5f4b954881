#!/bin/sh
# A face's editor inside Ardour's own plug-in window, on the X server in
# DISPLAY (run it under tests/gui/with-xvfb.sh). Ardour's Lua session tool
# makes the session with the plug-in (the LV2 face: its mono plug-in) on a
# track; the session file then asks for the plug-in's window to be open (as
# the host stores it when a user leaves it open); the configuration starts
# the dummy backend the session names without a dialog. ardour_probe plays
# the user; the value its knob drag set must be in the session the host saved.
# Usage: editor.sh FACE(vst3|lv2) LUA_TOOL BUNDLE WORK_DIR ARDOUR PROBE PLUGIN_ID [VST3_SCANNER]
set -u
face=$1 lua=$2 bundle=$3 work=$4 ardour=$5 probe=$6 id=$7 scanner=${8:-}
hpid=
trap '[ -n "$hpid" ] && kill -9 "$hpid" 2>/dev/null && wait "$hpid" 2>/dev/null' EXIT
trap 'exit 143' INT TERM
. "$(dirname "$0")/home.sh"
lua_subst="s|@RATE@|48000|;s|@PARAMS@|{}|;s|@SOURCE@||"
run_lua export-create create || { echo "session: host exited with $?"; host_said create; exit 1; }
session=$work/session/session.ardour
[ -f "$session" ] || { echo "no session file"; host_said create; exit 1; }

# No first-run wizard, the engine's settings, and plug-in windows that go
# for good when closed.
cp "$here/config.xml" "$HOME/.config/ardour7/config"
cp "$here/ui-config.xml" "$HOME/.config/ardour7/ui_config"
touch "$HOME/.config/ardour7/.a7"
# The host names a plug-in's window after the track's and the processor's ids.
route=$(sed -n 's/.*<Route [^>]* id="\([0-9]*\)" name="Guitar".*/\1/p' "$session")
proc=$(sed -n "s/.*<Processor id=\"\([0-9]*\)\" [^>]*type=\"$face\".*/\1/p" "$session")
[ -n "$route" ] && [ -n "$proc" ] || { echo "no plug-in on the track in the session"; exit 1; }
sed -i -e "s|</Session>|<Extra><UI><Window name=\"P-$route-$proc\" visible=\"1\" x-off=\"100\" y-off=\"100\" x-size=\"-1\" y-size=\"-1\"/></UI></Extra></Session>|" \
  "$session"
# The host stores a VST3 parameter by its id, an LV2 one as its port's symbol.
case "$face" in
vst3) bass() { sed -n 's/.*<Port id="2" value="\([0-9.]*\)".*/\1/p' "$session" | head -1; } ;;
lv2) bass() { sed -n 's/.*<Port symbol="bass" value="\([0-9.]*\)".*/\1/p' "$session" | head -1; } ;;
esac
before=$(bass)

mkdir -p "$work/run" && chmod 700 "$work/run"
XDG_RUNTIME_DIR="$work/run" "$ardour" -a -n "$session" > "$work/host.log" 2>&1 &
hpid=$!
"$probe" "$work" "[$type]"
rc=$?
if [ $rc -ne 0 ]; then
  echo "host log:"
  grep -v '^Ardour: \[INFO\]' "$work/host.log" | tail -20
  exit 1
fi
after=$(bass)
echo "Bass in the saved session: $before before the drag, $after after"
[ -n "$after" ] && [ "$after" != "$before" ] || { echo "the saved session lacks the knob's new value"; exit 1; }
kill -9 "$hpid" 2>/dev/null
wait "$hpid" 2>/dev/null
hpid=
rm -rf "$work"
echo "ok"
