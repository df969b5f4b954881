#!/bin/sh
# The LV2 face renders in a real host's export as the CLAP face renders in
# zrv-render. Ardour's headless Lua session tool (dummy backend) makes a
# session with the mono plug-in on a mono track and sets parameters; the
# bundled clip goes onto the track as a region written into the saved session
# (the tool has no import), a second of silence before it; the host's own
# export renders the master bus. zrv-render plays the same silence and clip
# with the same parameters through the CLAP face in the render mode given,
# and clip_compare wants the export to be that render moved by the plug-in's
# latency, which the host compensates, to within float rounding: the host
# free-wheels while it exports, so the face must have put the plug-in into
# its offline mode (another oversampling) in time for the first sample.
# The stereo plug-in takes the mono track on both inputs and feeds the stereo
# bus without the host's panner (whose -3 dB centre the mono one would meet).
# Usage: ardour-export.sh LUA_TOOL BUNDLE SCRIPT_DIR VST3_SCRIPT_DIR WORK_DIR CLAP ZRV_RENDER CLIP_COMPARE CLIP
#                         ID MODE(live|offline) KIND(mono|stereo)
set -u
lua=$1 bundle=$2 scripts=$3 vst3scripts=$4 work=$5 clap=$6 render=$7 compare=$8 clip=$9
shift 9
id=$1 mode=$2 kind=$3
latency=50
params="2=8 7=7 8=0 9=1"
rm -rf "$work"
mkdir -p "$work/home/.lv2" "$work/home/.config/ardour7/export"
cp -R "$bundle" "$work/home/.lv2/"
cp "$vst3scripts/float-wav.preset" "$work/home/.config/ardour7/export/"
export HOME="$work/home"
unset LV2_PATH
lua_subst=
run_lua() {
  sed -e "s|@DIR@|$work|g" -e "s|@URI@|urn:clap:$id:$kind|g" ${lua_subst:+-e "$lua_subst"} "$2/$1.lua" > "$work/$1.lua"
  timeout 90 "$lua" "$work/$1.lua" > "$work/$1.out" 2>&1
}
host_said() {
  grep -vE '^(MIDI|MTC) ' "$work/$1.out" | tail -20
}
# The host's configuration must exist before a session: a first run makes it.
run_lua list "$scripts" || { echo "the host did not start"; host_said list; exit 1; }

set -- $("$compare" pad "$clip" "$work/input.wav" 0 0) || { echo "cannot read $clip"; exit 1; }
frames=$1 rate=$2
lead=$rate after=$((rate / 2))
"$compare" pad "$clip" "$work/input.wav" $lead $after >/dev/null || exit 1

# The host's numbers of the control ports are the CLAP ids plus 2.
table=$(for p in $params; do echo "$p"; done | awk -F= '{printf "[%d]=%s,", $1 + 2, $2}' | sed -e 's/^/{/' -e 's/,$/}/')
lua_subst="s|@RATE@|$rate|;s|@PARAMS@|$table|;s|@END@|$((lead + frames + after))|"
run_lua export-create "$scripts" || { echo "session: host exited with $?"; host_said export-create; exit 1; }

session=$work/session/session.ardour
[ -f "$session" ] || { echo "no session file"; host_said export-create; exit 1; }
cp "$clip" "$work/session/interchange/session/audiofiles/clip.wav"
tick=$((282240000 / rate))
source='<Sources><Source name="clip.wav" type="audio" flags="" id="900001" captured-for="" take-id="" channel="0" origin="" gain="1"/></Sources>'
region="<Region name=\"clip\" muted=\"0\" opaque=\"1\" locked=\"0\" video-locked=\"0\" automatic=\"0\" whole-file=\"0\" import=\"0\" external=\"0\" sync-marked=\"0\" left-of-split=\"0\" right-of-split=\"0\" hidden=\"0\" position-locked=\"0\" valid-transients=\"0\" start=\"a0\" length=\"a$((frames * tick))@a$((lead * tick))\" sync-position=\"a0\" ancestral-start=\"a0\" ancestral-length=\"a0@a0\" stretch=\"1\" shift=\"1\" layering-index=\"0\" tags=\"\" contents=\"0\" envelope-active=\"0\" default-fade-in=\"0\" default-fade-out=\"0\" fade-in-active=\"0\" fade-out-active=\"0\" scale-amplitude=\"1\" id=\"900002\" type=\"audio\" first-edit=\"nothing\" source-0=\"900001\" master-source-0=\"900001\" channels=\"1\"/>"
sed -i -e "s|<Sources/>|$source|" -e "s|\(<Playlist [^>]*name=\"Guitar\"[^>]*\)/>|\1>$region</Playlist>|" "$session"
grep -q 'id="900002"' "$session" || { echo "the session file has no playlist to put the clip on"; exit 1; }

# The tool sometimes aborts while tearing its export graph down, after the
# file is written: a new process tries again.
try=1
while :; do
  rm -rf "$work/out"
  run_lua export-run "$vst3scripts" && break
  rc=$?
  echo "export try $try: host exited with $rc"
  [ $try -lt 6 ] || { host_said export-run; exit 1; }
  try=$((try + 1))
done
grep "^region" "$work/export-run.out"

args=
for p in $params; do args="$args --set $p"; done
[ "$mode" = offline ] && args="$args --offline"
"$render" $args "$clap" "$work/input.wav" "$work/reference.wav" || { echo "zrv-render failed"; exit 1; }
"$compare" compare "$work/out/export.wav" "$work/reference.wav" $latency > "$work/compare.out"
rc=$?
cat "$work/compare.out"
[ $rc -eq 0 ] || exit 1
awk '/^channel/ { for (i = 1; i + 2 <= NF; ++i) if ($i == "error" && $(i + 2) == "dB") e = $(i + 1); if (e + 0 < 100) bad = 1 }
     END { exit bad }' "$work/compare.out" || { echo "the export is not the $mode render to within rounding"; exit 1; }
rm -rf "$work"
echo "ok"
