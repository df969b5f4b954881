#!/bin/sh
# The VST3 face in a real host: Ardour's headless Lua session tool on its
# dummy backend lists the plug-in from a private ~/.vst3, loads it on a
# track, sets parameters, plays and saves; a second host process reopens the
# session with the plug-in's state intact.
# Usage: ardour-session.sh LUA_TOOL SCANNER BUNDLE SCRIPT_DIR WORK_DIR
set -u
lua=$1 scanner=$2 bundle=$3 scripts=$4 work=$5
. "$scripts/ardour-home.sh"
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
  grep -q "$2" "$work/$1.out" || { echo "$1: no line matching '$2'"; fail=1; }
}
want list "^vst3[[:space:]]Zorvane ZRV-100 Guitar Amp[[:space:]]$HOME/.vst3/$(basename "$bundle")/Contents/x86_64-linux/zrv.so"
want save '^rolled[[:space:]]true'
want save '^saved'
want reopen '^name[[:space:]]Zorvane ZRV-100 Guitar Amp'
want reopen '^bass[[:space:]]8.0'
want reopen '^channel[[:space:]]0.0'
if [ $fail -ne 0 ]; then
  grep -vE '^(MIDI|MTC) ' "$work/save.out" "$work/reopen.out" | tail -30
  exit 1
fi
rm -rf "$work"
echo "ok"
