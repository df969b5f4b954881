#!/bin/sh
# A face in a real host: Ardour's headless Lua session tool on its dummy
# backend lists the plug-in from a private plug-in folder, loads it (the LV2
# face: its mono plug-in) on a track, sets Bass to 8 and Channel to Normal
# through the host, plays and saves; a second host process reopens the
# session with the plug-in and both values. For the LV2 face the saved
# session also shows the port values and, in the plug-in's LV2 state, the
# plug-in's own state text.
# Usage: session.sh FACE(vst3|lv2) LUA_TOOL BUNDLE WORK_DIR PLUGIN_ID [VST3_SCANNER]
set -u
face=$1 lua=$2 bundle=$3 work=$4 id=$5 scanner=${6:-}
. "$(dirname "$0")/home.sh"
# The plug-ins the host lists once it has found them, then the session.
for step in list save reopen; do
  run_lua $step $step
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "$step: host exited with $rc"
    host_said $step
    exit 1
  fi
done
fail=0
want() {
  grep -q "$2" "$1" || { echo "$1: no line matching '$2'"; fail=1; }
}
case "$face" in
vst3)
  want "$work/list.out" "^VST3[[:space:]]Zorvane ZRV-100 Guitar Amp[[:space:]].*[[:space:]]$HOME/.vst3/$(basename "$bundle")/Contents/x86_64-linux/zrv.so\$"
  name='Zorvane ZRV-100 Guitar Amp'
  ;;
lv2)
  want "$work/list.out" "^LV2[[:space:]].*(mono)[[:space:]]urn:clap:$id:mono[[:space:]]"
  want "$work/list.out" "^LV2[[:space:]].*(stereo)[[:space:]]urn:clap:$id:stereo[[:space:]]"
  want "$work/list.out" "^LV2[[:space:]].*(stereo, MIDI)[[:space:]]urn:clap:$id:stereo-midi[[:space:]]"
  # The host feeds a mono track to both inputs of a plug-in only without a
  # MIDI input it counts: the stereo plug-in has none, the other two one.
  want "$work/list.out" "^inputs[[:space:]]urn:clap:$id:mono[[:space:]]1[[:space:]]1\$"
  want "$work/list.out" "^inputs[[:space:]]urn:clap:$id:stereo[[:space:]]2[[:space:]]0\$"
  want "$work/list.out" "^inputs[[:space:]]urn:clap:$id:stereo-midi[[:space:]]2[[:space:]]1\$"
  want "$work/session/session.ardour" '<Port symbol="bass" value="8"'
  want "$work/session/session.ardour" '<Port symbol="channel" value="0"'
  # The plug-in's state text ("2=8" is the bass knob) under the face's key.
  state=$(find "$work/session/plugins" -name state.ttl | head -1)
  [ -n "$state" ] && sed -n '/urn:clap:state/,/base64Binary/p' "$state" | sed -e 's/.*"""//' -e 's/""".*//' |
    tr -d '\n\t ' | base64 -d 2>/dev/null | grep -q '^2=8$' || { echo "the saved state has no 2=8"; fail=1; }
  name='.*(mono)'
  ;;
esac
want "$work/save.out" '^rolled[[:space:]]true'
want "$work/save.out" '^saved'
want "$work/reopen.out" "^name[[:space:]]$name"
want "$work/reopen.out" '^bass[[:space:]]8.0'
want "$work/reopen.out" '^channel[[:space:]]0.0'
if [ $fail -ne 0 ]; then
  for step in list save reopen; do host_said $step; done
  exit 1
fi
rm -rf "$work"
echo "ok"
