#!/bin/sh
# The LV2 face in a real host: Ardour's headless Lua session tool on its
# dummy backend lists both plug-ins from a private ~/.lv2, loads the mono one
# on a track, sets parameters, plays and saves; the saved session carries the
# plug-in's own state text; a second host process reopens the session with
# the plug-in and its values intact.
# Usage: ardour-session.sh LUA_TOOL BUNDLE SCRIPT_DIR WORK_DIR PLUGIN_ID
set -u
lua=$1 bundle=$2 scripts=$3 work=$4 id=$5
rm -rf "$work"
mkdir -p "$work/home/.lv2"
cp -R "$bundle" "$work/home/.lv2/"
export HOME="$work/home"
unset LV2_PATH
for step in list save reopen; do
  sed -e "s|@DIR@|$work|g" -e "s|@URI@|urn:clap:$id:mono|g" "$scripts/$step.lua" > "$work/$step.lua"
  timeout 90 "$lua" "$work/$step.lua" > "$work/$step.out" 2>&1
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "$step: host exited with $rc"
    grep -vE '^(MIDI|MTC) ' "$work/$step.out" | tail -20
    exit 1
  fi
done
fail=0
want() {
  grep -q "$2" "$1" || { echo "$1: no line matching '$2'"; fail=1; }
}
want "$work/list.out" "^lv2[[:space:]].*(mono)[[:space:]]urn:clap:$id:mono\$"
want "$work/list.out" "^lv2[[:space:]].*(stereo)[[:space:]]urn:clap:$id:stereo\$"
want "$work/save.out" '^rolled[[:space:]]true'
want "$work/save.out" '^saved'
want "$work/session/session.ardour" '<Port symbol="bass" value="8"'
want "$work/session/session.ardour" '<Port symbol="channel" value="0"'
# The plug-in's state text ("2=8" is the bass knob) under the face's key.
state=$(find "$work/session/plugins" -name state.ttl | head -1)
[ -n "$state" ] && sed -n '/urn:clap:state/,/base64Binary/p' "$state" | sed -e 's/.*"""//' -e 's/""".*//' |
  tr -d '\n\t ' | base64 -d 2>/dev/null | grep -q '^2=8$' || { echo "the saved state has no 2=8"; fail=1; }
want "$work/reopen.out" '^name[[:space:]].*(mono)'
want "$work/reopen.out" '^bass[[:space:]]8.0'
want "$work/reopen.out" '^channel[[:space:]]0.0'
if [ $fail -ne 0 ]; then
  grep -vE '^(MIDI|MTC) ' "$work/save.out" "$work/reopen.out" | tail -30
  exit 1
fi
rm -rf "$work"
echo "ok"
