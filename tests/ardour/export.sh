#!/bin/sh
# A face renders in a real host's export as the CLAP face renders in
# zrv-render. Ardour's headless Lua session tool (dummy backend) makes a
# session with the plug-in on a mono track and sets parameters; the bundled
# clip goes onto the track as a region written into the saved session (the
# tool has no import), a second of silence before it; the host's own export
# renders the master bus. zrv-render plays the same silence and clip with the
# same parameters through the CLAP face in the render mode given, and
# clip_compare wants the export to be that render moved by the plug-in's
# latency, which the host compensates, to within float rounding (error at
# least 100 dB below the signal).
# What the faces make of the host's export: it marks its process calls
# offline but never sets a VST3 plug-in up for offline processing, so the
# VST3 face renders live; it free-wheels while it exports, which the LV2
# face passes on, so that one renders offline from the first sample.
# KIND is the LV2 plug-in used (the stereo one takes the mono track on both
# inputs and feeds the stereo bus without the host's panner, whose -3 dB
# centre the mono one would meet); the VST3 plug-in configures itself.
# stereo-midi, the stereo plug-in with MIDI, gets a Lua processor of the
# test's before it that puts the mono track on two channels and sends one
# Program Change at its first sample; the program is the player's one preset
# (the test's values and Middle at 2), so that the export is the render with
# those values only when the Program Change reached the plug-in.
# Usage: export.sh FACE(vst3|lv2) LUA_TOOL BUNDLE WORK_DIR CLAP ZRV_RENDER CLIP_COMPARE CLIP
#                  PLUGIN_ID MODE(live|offline) KIND(mono|stereo) [VST3_SCANNER]
set -u
face=$1 lua=$2 bundle=$3 work=$4 clap=$5 render=$6 compare=$7 clip=$8 id=$9
shift 9
mode=$1 kind=$2 scanner=${3:-}
latency=50
# id=value pairs (CLAP ids), set through the host and given to zrv-render alike.
params="2=8 7=7 8=0 9=1"
. "$(dirname "$0")/home.sh"
mkdir -p "$HOME/.config/ardour7/export"
cp "$here/float-wav.preset" "$HOME/.config/ardour7/export/"
source=
if [ "$kind" = stereo-midi ]; then
  source="Program Change source"
  mkdir -p "$HOME/.config/ardour7/scripts" "$HOME/.local/share/zrv100/presets"
  sed -e "s|@PROGRAM@|0|" "$here/program-source.lua" > "$HOME/.config/ardour7/scripts/program-source.lua"
  { echo "# name: Middle at 2"; for p in $params 3=2; do echo "$p"; done; } > "$HOME/.local/share/zrv100/presets/a.zrvpreset"
  reference_params="$params 3=2"
fi

set -- $("$compare" pad "$clip" "$work/input.wav" 0 0) || { echo "cannot read $clip"; exit 1; }
frames=$1 rate=$2
lead=$rate after=$((rate / 2))
"$compare" pad "$clip" "$work/input.wav" $lead $after >/dev/null || exit 1

table=$(for p in $params; do echo "$p"; done | awk -F= -v o=$offset '{printf "[%d]=%s,", $1 + o, $2}' | sed -e 's/^/{/' -e 's/,$/}/')
lua_subst="s|@RATE@|$rate|;s|@PARAMS@|$table|;s|@END@|$((lead + frames + after))|;s|@SOURCE@|$source|"
run_lua export-create create || { echo "session: host exited with $?"; host_said create; exit 1; }

# The clip as a source of the session and as a region on the track's
# playlist, in the host's own notation: times in its superclock ticks
# (282240000 a second), a length carrying its position after the @.
session=$work/session/session.ardour
[ -f "$session" ] || { echo "no session file"; host_said create; exit 1; }
cp "$clip" "$work/session/interchange/session/audiofiles/clip.wav"
tick=$((282240000 / rate))
source='<Sources><Source name="clip.wav" type="audio" flags="" id="900001" captured-for="" take-id="" channel="0" origin="" gain="1"/></Sources>'
region="<Region name=\"clip\" muted=\"0\" opaque=\"1\" locked=\"0\" video-locked=\"0\" automatic=\"0\" whole-file=\"0\" import=\"0\" external=\"0\" sync-marked=\"0\" left-of-split=\"0\" right-of-split=\"0\" hidden=\"0\" position-locked=\"0\" valid-transients=\"0\" start=\"a0\" length=\"a$((frames * tick))@a$((lead * tick))\" sync-position=\"a0\" ancestral-start=\"a0\" ancestral-length=\"a0@a0\" stretch=\"1\" shift=\"1\" layering-index=\"0\" tags=\"\" contents=\"0\" envelope-active=\"0\" default-fade-in=\"0\" default-fade-out=\"0\" fade-in-active=\"0\" fade-out-active=\"0\" scale-amplitude=\"1\" id=\"900002\" type=\"audio\" first-edit=\"nothing\" source-0=\"900001\" master-source-0=\"900001\" channels=\"1\"/>"
sed -i -e "s|<Sources/>|$source|" -e "s|\(<Playlist [^>]*name=\"Guitar\"[^>]*\)/>|\1>$region</Playlist>|" "$session"
grep -q 'id="900002"' "$session" || { echo "the session file has no playlist to put the clip on"; exit 1; }

# The tool sometimes aborts while tearing its export graph down, after the
# file is written, with or without a plug-in in the session: a new process
# tries again.
try=1
while :; do
  rm -rf "$work/out"
  run_lua export-run export && break
  rc=$?
  echo "export try $try: host exited with $rc"
  [ $try -lt 6 ] || { host_said export; exit 1; }
  try=$((try + 1))
done
grep "^region" "$work/export.out"

args=
for p in ${reference_params:-$params}; do args="$args --set $p"; done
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
