#!/usr/bin/env bash
# zrv100's practice tools, each case on a JACK server of its own (dummy
# backend; named as in run.sh, so that cases and build folders run in
# parallel) with its own config and home folders: the take recorder, a full
# disk under a take, the metronome, and their controls on the status line
# under Xvfb, and the errors it shows. Every wait is bounded. Run by CTest with ZRV100, ZRV_CLAP,
# ZRV_RENDER, PEER, XSHOT, CLIP and WORK set.
set -euo pipefail
case=$1
W=$WORK/$case
# A full-disk run cut short may have left its small file system mounted.
if mountpoint -q "$W/disk" 2>/dev/null; then umount "$W/disk" || true; fi
rm -rf "$W"
mkdir -p "$W/home"
export JACK_DEFAULT_SERVER="zrvtest-$case-$(printf %s "$WORK" | md5sum | cut -c1-8)"
export XDG_CONFIG_HOME="$W/config"
export HOME="$W/home"
CFG=$XDG_CONFIG_HOME/zrv100
JACK_PID="" ZRV_PID="" XVFB_PID=""

fail() { echo "FAIL: $*" >&2; for f in "$W"/zrv*.log "$W"/jackd.log; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
cleanup() {
  [ -n "$ZRV_PID" ] && kill -9 "$ZRV_PID" 2>/dev/null || true
  [ -n "$JACK_PID" ] && stop_jack
  [ -n "$XVFB_PID" ] && kill -9 "$XVFB_PID" 2>/dev/null || true
  true
}
trap cleanup EXIT

. "$(dirname "$0")/../common/jackd.sh"

run=0
# FSIZE (1024-byte blocks, or "unlimited") limits the files zrv100 may write.
start_zrv() {  # FSIZE ARGS...
  local fsize=$1
  shift
  run=$((run + 1))
  ( ulimit -f "$fsize"; exec "$ZRV100" --plugin "$ZRV_CLAP" --no-connect "$@" ) >"$W/zrv$run.log" 2>&1 &
  ZRV_PID=$!
  wait_log "playing on JACK server" 20
}
. "$(dirname "$0")/zrv_proc.sh"
# info FILE FIELD: what a reader finds in a WAV file (jack_peer info).
info() { "$PEER" info "$1" | tr ' ' '\n' | grep -A1 -x "$2" | tail -1; }
# A take's two files hold the same frames, and each file's size is its
# header and those frames: what a reader trusts is what is there.
check_pair() {  # STEM
  "$PEER" info "$1.wav" >/dev/null || fail "$1.wav does not read back"
  "$PEER" info "$1.dry.wav" >/dev/null || fail "$1.dry.wav does not read back"
  local n; n=$(info "$1.wav" frames)
  [ "$n" -gt 0 ] || fail "$1.wav holds no frames"
  [ "$(info "$1.dry.wav" frames)" = "$n" ] || fail "the dry file holds $(info "$1.dry.wav" frames) frames, the output $n"
  local extra=$(( $(info "$1.wav" bytes) - n * 8 ))
  [ "$extra" -ge 44 ] && [ "$extra" -le 200 ] || fail "$1.wav: $extra bytes beside its frames"
  [ -s "$1.state.txt" ] || fail "no state beside $1.wav"
}
# The take's output equals zrv-render's re-amp of its dry file with the
# state saved beside it.
check_reamp() {  # STEM [ZRV-RENDER OPTIONS...]
  local stem=$1
  shift
  "$ZRV_RENDER" --state-in "$stem.state.txt" "$@" "$ZRV_CLAP" "$stem.dry.wav" "$W/reamp.wav" || fail "zrv-render"
  "$PEER" take "$stem.wav" "$W/reamp.wav" || fail "the re-amp of $stem differs from its output ($*)"
}
# A state with the input reference fixed: the automatic one learns from the
# playing, and a re-amp starts from the state alone.
fixed_state() {
  "$ZRV_RENDER" --list --set "Input reference=1" --state-out "$W/fixed.txt" "$ZRV_CLAP" >/dev/null
}
start_xvfb() {  # Xvfb picks a free display itself and writes its number.
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$W/display" >"$W/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$W/display" ] && break; sleep 0.1; done
  [ -s "$W/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$W/display")"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}
silent_clip() {  # FILE SECONDS
  python3 -c "import wave,sys; w=wave.open(sys.argv[1],'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000); w.writeframes(bytes(2*48000*int(sys.argv[2]))); w.close()" "$1" "$2"
}

case $case in
take)
  # --record: the clip played into zrv100 with the metronome going; the take
  # re-amped by zrv-render equals its recorded output, at the real-time
  # block size and at the offline oversampling. An xrun drops a block of
  # the take's ring no more than of JACK's: nothing to retry.
  fixed_state
  start_jack 48000 128
  start_zrv unlimited --no-gui --state "$W/fixed.txt" --record "$W/take.wav" --metronome 200,4,-6
  timeout 60 "$PEER" play "$CLIP" "$W/rec.wav" >/dev/null || fail "playing the clip"
  stop_zrv
  grep -q "recorded .* to $W/take.wav" "$W/zrv$run.log" || fail "the take's end was not reported"
  check_pair "$W/take"
  awk -v p="$(info "$W/take.dry.wav" peak)" 'BEGIN { exit !(p > 0.1) }' || fail "the dry file holds no playing"
  check_reamp "$W/take" --block 128
  check_reamp "$W/take" --offline --set "Oversampling when rendering offline=2"
  ;;
fulldisk)
  # The disk fills under a take: the take stops with a message, the program
  # plays on, and both files keep a pair of whole frames that re-amps to what
  # was recorded. A file size limit (ulimit -f: the same write error for root
  # and for a normal user), then, where the test may mount one (root), a real
  # full disk: a 1 MiB tmpfs. Then a take killed in the middle: its header is
  # right without a close.
  fixed_state
  start_jack 48000 128
  full_take() {  # FSIZE STEM
    start_zrv "$1" --no-gui --state "$W/fixed.txt" --record "$2.wav"
    timeout 60 "$PEER" play "$CLIP" "$W/rec.wav" >/dev/null 2>&1 &
    local peer=$!
    wait_log "recording stopped: cannot write" 20
    kill "$peer" 2>/dev/null || true
    wait "$peer" 2>/dev/null || true
    grep -q "kept in $2.wav" "$W/zrv$run.log" || fail "the message does not say what was kept"
    kill -0 "$ZRV_PID" || fail "zrv100 died on the full disk"
    stop_zrv
    [ "$(stat -c %s "$2.wav")" -le 1048576 ] || fail "the take outgrew the disk"
    check_pair "$2"
    check_reamp "$2" --block 128
  }
  full_take 1024 "$W/take"
  mkdir -p "$W/disk"
  if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=1m tmpfs "$W/disk" 2>/dev/null; then
    trap 'cleanup; umount "$W/disk" 2>/dev/null || true' EXIT
    full_take unlimited "$W/disk/take"
    grep -q "No space left on device" "$W/zrv$run.log" || fail "the tmpfs did not fill"
    umount "$W/disk"
  else
    echo "skipped the tmpfs run: mounting one needs root (the file size limit above stands for it)"
  fi
  start_zrv unlimited --no-gui --state "$W/fixed.txt" --record "$W/killed.wav"
  timeout 60 "$PEER" play "$CLIP" "$W/rec2.wav" >/dev/null 2>&1 &
  peer=$!
  sleep 3
  kill -9 "$ZRV_PID"
  wait "$ZRV_PID" 2>/dev/null || true
  ZRV_PID=""
  kill "$peer" 2>/dev/null || true
  wait "$peer" 2>/dev/null || true
  check_pair "$W/killed"
  check_reamp "$W/killed" --block 128
  ;;
metronome)
  # Silence in, the metronome at 240 bpm: the outputs carry a click every
  # quarter second at the level asked for; the take holds none of it.
  silent_clip "$W/silence.wav" 3
  start_jack 48000 128
  start_zrv unlimited --no-gui --record "$W/take.wav" --metronome 240,4,-6
  timeout 60 "$PEER" play "$W/silence.wav" "$W/rec.wav" >/dev/null || fail "playing silence"
  stop_zrv
  onsets=$(info "$W/rec.wav" onsets) peak=$(info "$W/rec.wav" peak)
  # (A cycle the server skips on a busy machine may take a click with it.)
  [ "$onsets" -ge 10 ] && [ "$onsets" -le 17 ] || fail "$onsets clicks in 4 s at 240 bpm"
  awk -v p="$peak" 'BEGIN { exit !(p > 0.45 && p < 0.55) }' || fail "the clicks peak at $peak, not -6 dBFS"
  awk -v p="$(info "$W/take.wav" peak)" 'BEGIN { exit !(p < 0.02) }' || fail "the take's output holds the clicks"
  [ "$(info "$W/take.dry.wav" peak)" = 0.0000 ] || fail "the dry file holds the clicks"
  ;;
window)
  # Under Xvfb: Rec on the status line records a take into the music
  # folder and stops it; the metronome's button switches it on, its wheel
  # sets the tempo; a wheel turn on the buffer size asks the server for the
  # next; the port list connects the input and the outputs; all of it kept
  # in settings.txt, the ports used at the next start. The picture of the
  # window is kept.
  start_jack 48000 128
  start_xvfb
  start_zrv unlimited
  win=""
  for _ in $(seq 100); do win=$(xdotool search --name "ZRV-100 Guitar Amp" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
  [ -n "$win" ] || fail "no window"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  sleep 1.5
  # The five buttons at the right of the status line: Rec, Click, Mute,
  # Learn, Clear MIDI, 84 pixels wide and 6 apart.
  y=$((HEIGHT - 23)) rec=$((WIDTH - 8 - 5 * 90 + 42)) click=$((WIDTH - 8 - 4 * 90 + 42))
  xdotool mousemove --window "$win" $rec $y click 1
  wait_log "recording to $HOME/Music/zrv100-" 10
  xdotool mousemove --window "$win" $click $y click 1
  for _ in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove --window "$win" $click $y click 4; done
  # The buffer size's figure on the first line, after "JACK <name>  |  48000 Hz  |  ".
  frames_x=$((10 + $("$XSHOT" --measure "JACK $JACK_DEFAULT_SERVER  |  48000 Hz  |  ") + 20))
  xdotool mousemove --window "$win" "$frames_x" $((HEIGHT - 46 + 14)) click 4
  wait_log "follows the server: 256 frames" 10
  sleep 1.5
  "$XSHOT" "$W/window.png" "$WIDTH" "$HEIGHT" || fail "no screenshot"
  xdotool mousemove --window "$win" $rec $y click 1
  wait_log "recorded " 10
  # The server's name opens the port list over the editor, its bottom on the
  # status line: "Input from", the two capture ports, "Left output to", the
  # two playback ports, "Right output to", the two again; a row is 18 pixels.
  pick() {  # ROW
    xdotool mousemove --window "$win" 20 $((HEIGHT - 46 + 14)) click 1
    sleep 0.4
    xdotool mousemove --window "$win" 60 $((HEIGHT - 46 - (9 * 18 + 4) + 18 * $1 + 9)) click 1
    sleep 0.4
  }
  pick 2; pick 5; pick 7
  wait_log "out_r now to system:playback_1" 5
  # At the smallest width the first line is figures only: the buffer size
  # is a control where that line draws it.
  xdotool windowsize "$win" 700 "$HEIGHT"
  sleep 1
  "$XSHOT" "$W/narrow.png" 700 "$HEIGHT" || fail "no screenshot"
  frames_x=$((10 + $("$XSHOT" --measure "48000 Hz | ") + 8))
  xdotool mousemove --window "$win" "$frames_x" $((HEIGHT - 46 + 14)) click 4
  wait_log "follows the server: 512 frames" 10
  stop_zrv
  take=$(ls "$HOME"/Music/zrv100-*.dry.wav | head -1)
  [ -n "$take" ] || fail "no take in the music folder"
  check_pair "${take%.dry.wav}"
  grep -qx "metronome=1" "$CFG/settings.txt" || fail "the metronome's switch was not kept"
  grep -qx "tempo=130" "$CFG/settings.txt" || fail "the tempo was not kept: $(grep tempo "$CFG/settings.txt")"
  grep -qx "buffer=512" "$CFG/settings.txt" || fail "the buffer size was not kept"
  grep -qx "capture=system:capture_2" "$CFG/settings.txt" || fail "the input's port was not kept"
  grep -qx "left=system:playback_2" "$CFG/settings.txt" && grep -qx "right=system:playback_1" "$CFG/settings.txt" ||
    fail "the outputs' ports were not kept"
  # Started again (connecting this time), it uses the ports kept.
  run=$((run + 1))
  "$ZRV100" --plugin "$ZRV_CLAP" --no-gui >"$W/zrv$run.log" 2>&1 &
  ZRV_PID=$!
  wait_log "playing on JACK server" 20
  links=$(jack_lsp -c zrv100)
  stop_zrv
  for want in "in system:capture_2" "out_l system:playback_2" "out_r system:playback_1"; do
    awk -v p="zrv100:${want%% *}" -v q="   ${want#* }" '$0 == p { on = 1; next } /^[^ ]/ { on = 0 } on && $0 == q { found = 1 } END { exit !found }' <<<"$links" ||
      fail "zrv100:${want%% *} is not connected to ${want#* }: $links"
  done
  ;;
errors)
  # Said on screen as well as on standard error: a server without real-time
  # scheduling and a configuration folder that cannot be written (a file in
  # its place: refused to root as to a user) are warnings, and the program
  # plays on; a server that refuses the program's ports (it manages six, the
  # dummy card takes four) ends it with a window of its own that says why.
  start_jack 48000 128 --no-realtime
  printf 'not a folder\n' >"$W/config-file"
  XDG_CONFIG_HOME="$W/config-file" start_zrv unlimited --no-gui
  grep -q "without real-time scheduling" "$W/zrv$run.log" || fail "no word of the missing real-time scheduling"
  grep -q "cannot write $W/config-file/zrv100: nothing will be remembered" "$W/zrv$run.log" ||
    fail "no word of the configuration folder"
  stop_zrv
  stop_jack
  start_jack 48000 128 --port-max 6
  start_xvfb
  run=$((run + 1))
  "$ZRV100" --plugin "$ZRV_CLAP" --no-connect >"$W/zrv$run.log" 2>&1 &
  ZRV_PID=$!
  win=""
  for _ in $(seq 150); do win=$(xdotool search --name "zrv100: cannot start" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
  [ -n "$win" ] || fail "no window with the error"
  grep -q "refused our ports" "$W/zrv$run.log" || fail "the error is not the ports refused"
  kill -0 "$ZRV_PID" || fail "zrv100 left before the window was read"
  xdotool mousemove --window "$win" 100 30 click 1
  wait_exit 10
  [ "$STATUS" = 1 ] || fail "exit status $STATUS after the error, not 1"
  ;;
*) fail "no case $case" ;;
esac
echo "ok: $case"
