#!/bin/sh
# The VST3 face renders in a real host's export as the CLAP face renders in
# zrv-render. Ardour's headless Lua session tool (dummy backend) makes a
# session with the plug-in on a mono track and sets parameters; the bundled
# clip goes onto the track as a region written into the saved session (the
# tool has no import), a second of silence before it; the host's own export
# renders the master bus. zrv-render plays the same silence and clip with the
# same parameters through the CLAP face, and clip_compare wants the export to
# be that render moved by the plug-in's latency, which the host compensates.
# The host marks its export's process calls offline but never sets the
# plug-in up for offline processing, so the face renders in the real-time
# mode, and so does zrv-render here (no --offline).
# Usage: ardour-export.sh LUA_TOOL SCANNER BUNDLE SCRIPT_DIR WORK_DIR CLAP ZRV_RENDER CLIP_COMPARE CLIP
set -u
lua=$1 scanner=$2 bundle=$3 scripts=$4 work=$5 clap=$6 render=$7 compare=$8 clip=$9
latency=50
# id=value pairs, set through the host and given to zrv-render alike.
params="2=8 7=7 8=0 9=1"
. "$scripts/ardour-home.sh"
mkdir -p "$HOME/.config/ardour7/export"
cp "$scripts/float-wav.preset" "$HOME/.config/ardour7/export/"

set -- $("$compare" pad "$clip" "$work/input.wav" 0 0) || { echo "cannot read $clip"; exit 1; }
frames=$1 rate=$2
lead=$rate after=$((rate / 2))
"$compare" pad "$clip" "$work/input.wav" $lead $after >/dev/null || exit 1

table=$(echo "$params" | sed -e 's/\([0-9]*\)=\([0-9.]*\)/[\1]=\2,/g' -e 's/^/{/' -e 's/,$/}/' -e 's/, */,/g')
lua_subst="s|@RATE@|$rate|;s|@PARAMS@|$table|;s|@END@|$((lead + frames + after))|"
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
for p in $params; do args="$args --set $p"; done
"$render" $args "$clap" "$work/input.wav" "$work/reference.wav" || { echo "zrv-render failed"; exit 1; }
"$compare" compare "$work/out/export.wav" "$work/reference.wav" $latency || exit 1
rm -rf "$work"
echo "ok"
