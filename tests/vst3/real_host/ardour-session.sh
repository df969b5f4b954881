#!/bin/sh
# The VST3 face in a real host: Ardour's headless Lua session tool on its
# dummy backend lists the plug-in from a private ~/.vst3, loads it on a
# track, sets parameters, plays and saves; a second host process reopens the
# session with the plug-in's state intact.
# Usage: ardour-session.sh LUA_TOOL SCANNER BUNDLE SCRIPT_DIR WORK_DIR
set -u
lua=$1 scanner=$2 bundle=$3 scripts=$4 work=$5
rm -rf "$work"
mkdir -p "$work/home/.vst3"
cp -R "$bundle" "$work/home/.vst3/"
# The scanner's index records the module's time in whole seconds, and the host
# ignores an index older than the module: give the copy a whole-second time.
find "$work/home/.vst3" -type f -exec touch -d "@$(($(date +%s) - 2))" {} +
export HOME="$work/home"
# The host lists only plug-ins its scanner has indexed, and only once its
# configuration exists: a first run creates that.
run() {
  sed "s|@DIR@|$work|g" "$scripts/$1.lua" > "$work/$1.lua"
  timeout 90 "$lua" "$work/$1.lua" > "$work/$2.out" 2>&1
}
run list first || { echo "the host did not start"; grep -vE '^(MIDI|MTC) ' "$work/first.out" | tail -20; exit 1; }
LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -q -f "$HOME/.vst3/$(basename "$bundle")" || { echo "scan failed"; exit 1; }
for step in list save reopen; do
  run $step $step
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "$step: host exited with $rc"
    grep -vE '^(MIDI|MTC) ' "$work/$step.out" | tail -20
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
