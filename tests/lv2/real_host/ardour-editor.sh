#!/bin/sh
# The LV2 editor inside Ardour's own plug-in window, on the X server in
# DISPLAY (run it under tests/gui/with-xvfb.sh), as the VST3 face's editor
# test does and with its probe and configuration: Ardour's Lua session tool
# makes the session with the mono plug-in on a track; the session file then
# asks for the plug-in's window to be open; the configuration starts the
# dummy backend without a dialog. ardour_probe plays the user; the value its
# knob drag set must be in the bass port of the session the host saved.
# Usage: ardour-editor.sh LUA_TOOL BUNDLE SCRIPT_DIR VST3_SCRIPT_DIR WORK_DIR ARDOUR PROBE ID
set -u
lua=$1 bundle=$2 scripts=$3 vst3scripts=$4 work=$5 ardour=$6 probe=$7 id=$8
hpid=
trap '[ -n "$hpid" ] && kill -9 "$hpid" 2>/dev/null && wait "$hpid" 2>/dev/null' EXIT
trap 'exit 143' INT TERM
rm -rf "$work"
mkdir -p "$work/home/.lv2"
cp -R "$bundle" "$work/home/.lv2/"
export HOME="$work/home"
unset LV2_PATH
run_lua() {
  sed -e "s|@DIR@|$work|g" -e "s|@URI@|urn:clap:$id:mono|g" -e "s|@RATE@|48000|" -e "s|@PARAMS@|{}|" \
    "$scripts/$1.lua" > "$work/$1.lua"
  timeout 90 "$lua" "$work/$1.lua" > "$work/$1.out" 2>&1
}
host_said() { grep -vE '^(MIDI|MTC) ' "$work/$1.out" | tail -20; }
# The host's configuration must exist before a session: a first run makes it.
run_lua list || { echo "the host did not start"; host_said list; exit 1; }
run_lua export-create || { echo "session: host exited with $?"; host_said export-create; exit 1; }
session=$work/session/session.ardour
[ -f "$session" ] || { echo "no session file"; host_said export-create; exit 1; }

cp "$vst3scripts/ardour-config.xml" "$HOME/.config/ardour7/config"
cp "$vst3scripts/ardour-ui-config.xml" "$HOME/.config/ardour7/ui_config"
touch "$HOME/.config/ardour7/.a7"
route=$(sed -n 's/.*<Route [^>]* id="\([0-9]*\)" name="Guitar".*/\1/p' "$session")
proc=$(sed -n 's/.*<Processor id="\([0-9]*\)" [^>]*type="lv2".*/\1/p' "$session")
[ -n "$route" ] && [ -n "$proc" ] || { echo "no plug-in on the track in the session"; exit 1; }
sed -i -e "s|</Session>|<Extra><UI><Window name=\"P-$route-$proc\" visible=\"1\" x-off=\"100\" y-off=\"100\" x-size=\"-1\" y-size=\"-1\"/></UI></Extra></Session>|" \
  "$session"
bass() { sed -n 's/.*<Port symbol="bass" value="\([0-9.]*\)".*/\1/p' "$session" | head -1; }
before=$(bass)

mkdir -p "$work/run" && chmod 700 "$work/run"
XDG_RUNTIME_DIR="$work/run" "$ardour" -a -n "$session" > "$work/host.log" 2>&1 &
hpid=$!
"$probe" "$work" "[LV2]"
rc=$?
if [ $rc -ne 0 ]; then
  echo "host log:"
  grep -v '^Ardour: \[INFO\]' "$work/host.log" | tail -20
  exit 1
fi
after=$(bass)
echo "bass port in the saved session: $before before the drag, $after after"
[ -n "$after" ] && [ "$after" != "$before" ] || { echo "the saved session lacks the knob's new value"; exit 1; }
kill -9 "$hpid" 2>/dev/null
wait "$hpid" 2>/dev/null
hpid=
rm -rf "$work"
echo "ok"
