#!/usr/bin/env bash
# The standalone's cases, each on a JACK server of its own (dummy backend,
# a name unique to the case and the build folder, so cases and builds run in
# parallel; a name that stays the same from run to run, because JACK keeps a
# small table of server names and frees a dead server's entry only for the
# same name), with its own config folder. Every wait is bounded; the server and the program are
# stopped on any exit. Run by CTest with ZRV100, ZRV_CLAP, ZRV_RENDER, PEER,
# XSHOT, CLIP, PRESETS and WORK set.
set -euo pipefail
case=$1
W=$WORK/$case
# The PipeWire case runs in a D-Bus session of its own.
if [ "$case" = pipewire ] && [ -z "${ZRV_IN_DBUS:-}" ]; then
  for p in pipewire wireplumber pw-jack dbus-run-session; do
    command -v $p >/dev/null || { echo "skipped: no $p installed (scripts/setup.sh --tests)"; exit 77; }
  done
  ZRV_IN_DBUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
rm -rf "$W"
mkdir -p "$W/home"
export JACK_DEFAULT_SERVER="zrvtest-$case-$(printf %s "$WORK" | md5sum | cut -c1-8)"
export XDG_CONFIG_HOME="$W/config"
export HOME="$W/home"
CFG=$XDG_CONFIG_HOME/zrv100
JACK_PID="" ZRV_PID=""

fail() { echo "FAIL: $*" >&2; for f in "$W"/zrv*.log "$W"/jackd.log; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
cleanup() {
  [ -n "$ZRV_PID" ] && kill -9 "$ZRV_PID" 2>/dev/null || true
  [ -n "$JACK_PID" ] && stop_jack
  true
}
trap cleanup EXIT

. "$(dirname "$0")/../common/jackd.sh"

run=0
start_zrv() {  # ARGS...
  run=$((run + 1))
  ${ZRV_WRAP:-} "$ZRV100" --plugin "$ZRV_CLAP" --no-connect "$@" >"$W/zrv$run.log" 2>&1 &
  ZRV_PID=$!
  wait_log "playing on JACK server" 20
}
. "$(dirname "$0")/zrv_proc.sh"
value() { grep "^$1=" "$CFG/state.txt" 2>/dev/null | cut -d= -f2- || true; }  # ID: the saved parameter value
midi() { timeout 20 "$PEER" midi "$@" || fail "cannot send MIDI $*"; }

# An X server of the case's own (Xvfb picks a free display itself and
# writes its number), stopped on exit.
XVFB_PID="" WM_PID=""
start_x() {
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$W/display" >"$W/xvfb.log" 2>&1 &
  XVFB_PID=$!
  trap 'cleanup; [ -n "$WM_PID" ] && kill -9 $WM_PID 2>/dev/null; kill -9 $XVFB_PID 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$W/display" ] && break; sleep 0.1; done
  [ -s "$W/display" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$W/display")"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}
win=""
find_window_named() {  # TITLE
  for _ in $(seq 100); do win=$(xdotool search --name "$1" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
  [ -n "$win" ] || fail "no window '$1'"
}
find_window() { find_window_named "ZRV-100 Guitar Amp"; }
# The window as the X server has it: TW TH, the status line SX SY SW SH and
# the editor EX EY EW EH (the child of another height than the status line's).
read_layout() {
  local lay
  lay=$("$XSHOT" layout "$win") || fail "no layout of the window"
  read -r _ TW TH <<<"$(grep '^top' <<<"$lay")"
  read -r _ SX SY SW SH <<<"$(grep '^child' <<<"$lay" | awk '$5 == 46' | head -1)"
  read -r _ EX EY EW EH <<<"$(grep '^child' <<<"$lay" | awk '$5 != 46' | head -1)"
}
# The editor whole inside the window above the status line, filling its
# width or its height; the status line the full width at the bottom.
fits() {
  read_layout
  [ -n "${EW:-}" ] && [ -n "${SW:-}" ] || return 1
  [ "$SW" = "$TW" ] && [ $((SY + SH)) = "$TH" ] && [ "$SX" = 0 ] || return 1
  [ "$EX" -ge 0 ] && [ "$EY" -ge 0 ] && [ $((EX + EW)) -le "$TW" ] && [ $((EY + EH)) -le $((TH - SH)) ] || return 1
  [ $((TW - EW)) -le 2 ] || [ $((TH - SH - EH)) -le 2 ]
}
wait_fit() {  # WHAT
  for _ in $(seq 50); do fits && return 0; sleep 0.1; done
  fail "$1: window ${TW}x$TH, editor ${EW:-?}x${EH:-?}+${EX:-?}+${EY:-?}, status line ${SW:-?}x${SH:-?}+${SX:-?}+${SY:-?}"
}
wait_value() {  # ID VALUE WHAT: the saved state shows the value (saved a few seconds after a change)
  for _ in $(seq 150); do [ "$(value "$1")" = "$2" ] && return 0; sleep 0.1; done
  fail "$3: parameter $1 is $(value "$1"), not $2"
}

# A state with the input reference fixed: the automatic one learns from the
# playing, and the two runs compared must start alike.
fixed_state() {
  "$ZRV_RENDER" --list --set "Input reference=1" --state-out "$W/fixed.txt" "$ZRV_CLAP" >/dev/null
}

case $case in
render)
  # The clip through zrv100 on JACK equals zrv-render's render of it with the
  # same state, block size and (real-time) oversampling.
  # An xrun (a machine busy with other tests) drops a block of the
  # recording: only then is the run tried again, at most twice.
  fixed_state
  "$PEER" float "$CLIP" "$W/clip.wav"
  "$ZRV_RENDER" --state-in "$W/fixed.txt" --block 1024 "$ZRV_CLAP" "$W/clip.wav" "$W/ref.wav"
  start_jack 48000 1024
  for attempt in 1 2 3; do
    start_zrv --no-gui --state "$W/fixed.txt"
    xruns=$(timeout 60 "$PEER" play "$CLIP" "$W/rec.wav") || fail "playing the clip"
    stop_zrv
    "$PEER" compare "$W/rec.wav" "$W/ref.wav" && break
    [ "$xruns" != "xruns 0" ] && [ "$attempt" -lt 3 ] || fail "the JACK run differs from the render ($xruns)"
    echo "$xruns: once more"
  done
  ;;
follow)
  # Buffer sizes changed while playing, then the server killed: no NaN, no
  # crash, a clean exit with the state saved; then another server at another
  # rate, where it plays again.
  start_jack 48000 128
  start_zrv --no-gui
  timeout 60 "$PEER" play "$CLIP" "$W/rec.wav" 512,64 || fail "playing through the buffer size changes"
  kill -0 "$ZRV_PID" || fail "zrv100 died during the buffer size changes"
  grep -q "follows the server: 512 frames" "$W/zrv$run.log" || fail "no re-activation at 512 frames"
  grep -q "follows the server: 64 frames" "$W/zrv$run.log" || fail "no re-activation at 64 frames"
  rm -f "$CFG/state.txt"  # whatever is there afterwards was saved on the way out
  stop_jack
  wait_exit 15
  [ "$STATUS" = 0 ] || fail "zrv100 exited with $STATUS after the server went away"
  grep -q "server went away" "$W/zrv$run.log" || fail "the server's going was not reported"
  [ -s "$CFG/state.txt" ] || fail "no state saved after the server went away"
  start_jack 44100 256
  start_zrv --no-gui
  grep -q "44100 Hz, 256 frames" "$W/zrv$run.log" || fail "not at the new server's rate"
  timeout 60 "$PEER" play "$CLIP" "$W/rec2.wav" || fail "playing at 44.1 kHz"
  stop_zrv
  ;;
fades)
  # A steady tone through buffer size changes: each re-activation fades out
  # and in, and no sample after it rises above the steady level.
  # A block an xrun drops jolts the amplifier too: only then is the run
  # tried again, at most twice.
  # Periods no shorter than 256 frames: a server without real-time
  # scheduling keeps up with those.
  "$PEER" sine "$W/sine.wav" 6 220 0.3
  start_jack 48000 256
  for attempt in 1 2 3; do
    start_zrv --no-gui
    xruns=$(timeout 60 "$PEER" play "$W/sine.wav" "$W/rec.wav" 1024,512,2048,256) ||
      fail "playing through the buffer size changes"
    stop_zrv
    "$PEER" steady "$W/rec.wav" && break
    [ "$xruns" != "xruns 0" ] && [ "$attempt" -lt 3 ] || fail "a sample above the steady level after a buffer size change"
    echo "$xruns: once more"
    timeout 10 "$PEER" size 256 || fail "cannot set the buffer size back"
  done
  ;;
noserver)
  export XDG_RUNTIME_DIR=$W/run  # no PipeWire here to try instead
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  set +e
  out=$(timeout 20 "$ZRV100" --plugin "$ZRV_CLAP" --no-gui 2>&1); status=$?
  set -e
  [ "$status" = 2 ] || fail "exit status $status without a server, not 2: $out"
  grep -q "no JACK server is running" <<<"$out" || fail "no message: $out"
  grep -q "pw-jack zrv100" <<<"$out" || fail "the message names no PipeWire way: $out"
  [ "$(grep -c . <<<"$out")" -le 2 ] || fail "more than the one message: $out"
  # With a display (started from the desktop's menu), the message shows in
  # a window of its own, which a click closes.
  start_x
  "$ZRV100" --plugin "$ZRV_CLAP" >"$W/zrv1.log" 2>&1 &
  ZRV_PID=$!
  find_window_named "ZRV-100: no JACK server"
  "$XSHOT" "$W/noserver.png" || true
  xdotool mousemove --window "$win" 30 30 click 1
  wait_exit 10
  [ "$STATUS" = 2 ] || fail "exit status $STATUS after the message window, not 2"
  ;;
midi)
  # Program Change n loads the n-th preset (the factory's come first, in
  # zrv-render --presets as in the editor's list) and leaves the cabinet as
  # it is; mapped CCs move a knob and toggle a switch as a foot switch does,
  # or set it as a latching one does; malformed messages are dropped.
  # A machine busy enough to make the server skip zrv100's cycle (an xrun)
  # loses the MIDI of that cycle: only then is the case tried again, at most
  # twice.
  midi_once() {
    trap cleanup EXIT
    start_jack 48000 128
    mkdir -p "$CFG"
    printf 'cc=7 param=13\ncc=80 param=20\ncc=81 param=10 mode=absolute\n' >"$CFG/midi.txt"
    cp "$CLIP" "$W/cab.wav"
    start_zrv --no-gui --ir "$W/cab.wav"
    third=$("$ZRV_RENDER" --presets "$ZRV_CLAP" | grep '^    /' | sed -n 3p | tr -d ' ')
    [ -f "$third" ] || fail "no third preset listed"
    # A burst of twenty in one period: the last one counts.
    burst=""
    for p in 05 01 04 06 03 01 05 00 04 06 01 03 05 00 04 01 06 03 05; do burst+="c0 $p / "; done
    midi $burst c0 02
    wait_log "program 2: passed" 10
    [ "$(grep -c ": passed" "$W/zrv$run.log")" = 1 ] || fail "a Program Change before the burst's last counted"
    [ "$(grep -c ": skipped" "$W/zrv$run.log")" = 19 ] || fail "the log does not account for the burst"
    # Data bytes with the high bit set: dropped, not masked (to CC 7 at 0
    # and to program 5).
    for cc in "b0 07 7f" "b0 50 7f" "b0 50 00" "b0 50 7f" "b0 50 00" "b0 50 7f" "b0 87 00" "b0 07 80" "c0 85" \
      "b0 51 7f" "b0 51 00" "b0 51 7f" "b0 51 7f"; do midi $cc; done
    wait_log "malformed MIDI message" 10
    sleep 0.3
    stop_zrv
    [ "$(grep -c "program 5: passed" "$W/zrv$run.log")" = 0 ] || fail "a malformed Program Change was acted on"
    # Every parameter the preset sets, but the two the CCs moved after it.
    while IFS== read -r k v; do
      [[ "$k" =~ ^[0-9]+$ ]] && [ "$k" != 13 ] && [ "$k" != 20 ] && [ "$k" != 10 ] || continue
      awk -v a="$(value "$k")" -v b="$v" 'BEGIN { exit !(a + 0 == b + 0) }' ||
        fail "parameter $k is $(value "$k"), the preset's third says $v"
    done <"$third"
    [ "$(value 13)" = 24 ] || fail "CC 7 at 127 left Output level at $(value 13), not 24"
    gate=$(grep '^20=' "$third" | cut -d= -f2 || true)
    want=$(awk -v g="${gate:-0}" 'BEGIN { print (g + 0 >= 0.5) ? 0 : 1 }')
    [ "$(value 20)" = "$want" ] || fail "three presses of CC 80 left Gate at $(value 20), not $want"
    # A latching pedal (127, 0, 127, 127) on a mapping in absolute mode: on.
    [ "$(value 10)" = 1 ] || fail "the latching pedal on CC 81 left Bright at $(value 10), not 1"
    grep -qx "irFile=$W/cab.wav" "$CFG/state.txt" || fail "the program change dropped the cabinet IR"
    [ "$(value 23)" = 1 ] || fail "the program change turned Cabinet IR off"
  }
  for attempt in 1 2 3; do
    rm -rf "$CFG"
    ( midi_once ) && break
    grep -q "XRun" "$W/jackd.log" && [ "$attempt" -lt 3 ] || exit 1
    echo "an xrun in the case: once more"
  done
  ;;
remember)
  # The state (with the IR's path) and the mappings survive a restart.
  start_jack 48000 128
  mkdir -p "$CFG" "$W/my irs"
  cp "$CLIP" "$W/my irs/room.wav"
  printf 'cc=7 param=13\n' >"$CFG/midi.txt"
  start_zrv --no-gui --ir "$W/my irs/room.wav"
  midi b0 07 00
  # Saved a few seconds after the change, while still running (bounded wait).
  for _ in $(seq 100); do [ "$(value 13 2>/dev/null)" = -36 ] && break; sleep 0.1; done
  [ "$(value 13)" = -36 ] || fail "the change was not saved while running"
  stop_zrv
  grep -qx "irFile=$W/my irs/room.wav" "$CFG/state.txt" || fail "no IR path in the state"
  start_zrv --no-gui
  stop_zrv
  grep -qx "irFile=$W/my irs/room.wav" "$CFG/state.txt" || fail "the IR path did not survive a restart"
  [ "$(value 23)" = 1 ] || fail "Cabinet IR is not on"
  [ "$(value 13)" = -36 ] || fail "Output level is $(value 13) after the restart, not -36"
  grep -q '^cc=7 param=13' "$CFG/midi.txt" || fail "the mapping did not survive a restart"
  # A second zrv100 beside the first: a warning, a state of its own, and
  # none of the ports the first one keeps in its settings.
  printf 'capture=system:capture_2\nleft=system:playback_2\nright=system:playback_1\n' >"$CFG/settings.txt"
  start_zrv --no-gui
  FIRST_PID=$ZRV_PID
  trap 'cleanup; kill -9 $FIRST_PID 2>/dev/null || true' EXIT
  run=$((run + 1))
  "$ZRV100" --plugin "$ZRV_CLAP" --no-gui >"$W/zrv$run.log" 2>&1 &
  ZRV_PID=$!
  wait_log "playing on JACK server" 20
  grep -q "another zrv100 is on this server; this one is 'zrv100-01'" "$W/zrv$run.log" ||
    fail "no warning from the second zrv100"
  links=$(jack_lsp -c zrv100-01)
  ! grep -q '^   ' <<<"$links" || fail "the second zrv100 connected ports it was not given: $links"
  stop_zrv
  ZRV_PID=$FIRST_PID
  stop_zrv
  [ -s "$CFG/state-zrv100-01.txt" ] || fail "the second zrv100 kept no state of its own"
  [ "$(value 13)" = -36 ] || fail "the second zrv100 overwrote the first one's state"
  ;;
damaged)
  # A state the plug-in refuses is set aside with a warning (beside an older
  # one set aside before, which stays); a mapping file with a bad line keeps
  # its good mappings, and a copy of it is kept; the defaults load and are
  # saved anew.
  start_jack 48000 128
  mkdir -p "$CFG"
  printf '\x01\x02\x03 not a state\n' >"$CFG/state.txt"
  echo "an older one" >"$CFG/state.txt.damaged"
  printf 'cc=7 param=13\nvolume to eleven\n' >"$CFG/midi.txt"
  start_zrv --no-gui
  stop_zrv
  grep -q "state.txt is damaged" "$W/zrv$run.log" || fail "no warning for the state"
  grep -q "midi.txt is damaged (line 2 " "$W/zrv$run.log" || fail "no warning naming the mapping file's bad line"
  grep -q "older" "$CFG/state.txt.damaged" || fail "the older damaged state was replaced"
  grep -q "not a state" "$CFG/state.txt.damaged.2" || fail "the damaged state was not kept aside"
  grep -q "eleven" "$CFG/midi.txt.damaged" || fail "the damaged mappings were not kept aside"
  [ "$(value 13)" = 0 ] || fail "the defaults did not load"
  grep -q '^cc=7 param=13' "$CFG/midi.txt" || fail "the good mapping was dropped with the bad line"
  ! grep -q 'eleven' "$CFG/midi.txt" || fail "the bad line was saved again"
  # Folders in place of both files: named, set aside, the defaults.
  rm -rf "$CFG"/*
  mkdir -p "$CFG/state.txt" "$CFG/midi.txt"
  start_zrv --no-gui
  stop_zrv
  grep -q "state.txt is damaged (a folder" "$W/zrv$run.log" || fail "no warning naming state.txt as a folder"
  grep -q "midi.txt is damaged (a folder" "$W/zrv$run.log" || fail "no warning naming midi.txt as a folder"
  [ -d "$CFG/state.txt.damaged" ] && [ -f "$CFG/state.txt" ] || fail "the folder was not set aside for a new state"
  # A state cut short: loaded as far as it goes, with a warning and a copy.
  cp "$CFG/state.txt" "$W/whole.txt"
  head -c $(($(wc -c <"$W/whole.txt") / 2)) "$W/whole.txt" >"$CFG/state.txt"
  start_zrv --no-gui
  stop_zrv
  grep -q "state.txt is damaged (cut short" "$W/zrv$run.log" || fail "no warning for a state cut short"
  cmp -s "$CFG/state.txt.damaged.2" <(head -c $(($(wc -c <"$W/whole.txt") / 2)) "$W/whole.txt") ||
    fail "no copy of the state cut short"
  tail -1 "$CFG/state.txt" | grep -qx "# end" || fail "the state saved anew has no end line"
  ;;
editor)
  # Under Xvfb: the window opens with the editor and the status line; Learn,
  # a switch moved in the editor and a CC make a mapping; the window goes
  # with the program.
  start_jack 48000 128
  start_x
  mkdir -p "$W/irs"
  cp "$CLIP" "$W/irs/a.wav"
  cp "$CLIP" "$W/irs/b.wav"
  start_zrv --ir "$W/irs/a.wav"
  find_window
  eval "$(xdotool getwindowgeometry --shell "$win")"
  [ "$WIDTH" -gt 400 ] && [ "$HEIGHT" -gt 200 ] || fail "window of ${WIDTH}x$HEIGHT"
  sleep 1.5
  # The IR strip's next button: the new response is saved while running
  # (it moves no parameter).
  xdotool mousemove --window "$win" $((WIDTH * 1155 / 1200)) $((WIDTH * 423 / 1200)) click 1
  for _ in $(seq 100); do grep -qx "irFile=$W/irs/b.wav" "$CFG/state.txt" 2>/dev/null && break; sleep 0.1; done
  grep -qx "irFile=$W/irs/b.wav" "$CFG/state.txt" || fail "the next impulse response was not saved while running"
  # Learn is the middle of the three buttons at the right of the status line.
  xdotool mousemove --window "$win" $((WIDTH - 8 - 2 * 90 + 42)) $((HEIGHT - 23)) click 1
  sleep 0.6
  "$XSHOT" "$W/editor.png" "$WIDTH" "$HEIGHT" || fail "no screenshot"
  # Learn: the noise gate's switch in the editor, then CC 11.
  xdotool mousemove --window "$win" 43 415 click 1
  sleep 0.5
  midi b0 0b 40
  W0=$WIDTH H0=$HEIGHT
  xdotool windowsize "$win" 800 700
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$win")"
  W1=$WIDTH H1=$HEIGHT
  for _ in $(seq 50); do grep -q '^cc=11 param=20' "$CFG/midi.txt" 2>/dev/null && break; sleep 0.1; done
  grep -q '^cc=11 param=20' "$CFG/midi.txt" 2>/dev/null || fail "learn made no mapping of CC 11 to the gate"
  # A click on the switch's mapping in the status line ("CC11 Gate (toggle)")
  # makes it follow a latching pedal, and back.
  xdotool mousemove --window "$win" 70 $((H1 - 12)) click 1
  for _ in $(seq 50); do grep -q '^cc=11 param=20 mode=absolute' "$CFG/midi.txt" && break; sleep 0.1; done
  grep -q '^cc=11 param=20 mode=absolute' "$CFG/midi.txt" || fail "a click on the mapping did not make it absolute"
  xdotool mousemove --window "$win" 70 $((H1 - 12)) click 1
  for _ in $(seq 50); do grep -q '^cc=11 param=20 #' "$CFG/midi.txt" && break; sleep 0.1; done
  grep -q '^cc=11 param=20 #' "$CFG/midi.txt" || fail "a second click on the mapping did not make it a toggle again"
  # Clear MIDI asks first: one click keeps the mappings, a second clears them.
  xdotool mousemove --window "$win" $((W1 - 8 - 90 + 42)) $((H1 - 23)) click 1
  sleep 0.5
  grep -q '^cc=11 param=20' "$CFG/midi.txt" || fail "one click on Clear MIDI removed the mappings"
  xdotool mousemove --window "$win" $((W1 - 8 - 90 + 42)) $((H1 - 23)) click 1
  for _ in $(seq 50); do grep -q '^cc=' "$CFG/midi.txt" || break; sleep 0.1; done
  ! grep -q '^cc=' "$CFG/midi.txt" || fail "the second click on Clear MIDI kept the mappings"
  # Resized (no window manager here), the window keeps the size asked for
  # and fits the editor inside it.
  [ "$W0" -gt 0 ] || fail "no size before the resize"
  [ "$W1" = 800 ] && [ "$H1" = 700 ] || fail "resized to 800x700, the window is ${W1}x$H1"
  wait_fit "resized to 800x700 without a window manager"
  stop_zrv
  sleep 0.3
  [ -z "$(xdotool search --name "ZRV-100 Guitar Amp" 2>/dev/null)" ] || fail "the window outlived the program"
  [ -s "$W/editor.png" ] || fail "empty screenshot"
  ;;
wm)
  # Under a window manager (openbox): undo and redo by key after a click in
  # the editor; sizes below the minimum, large ones, maximise and restore
  # leave the editor whole inside the window and the status line the full
  # width.
  start_jack 48000 128
  start_x
  openbox --sm-disable >"$W/openbox.log" 2>&1 &
  WM_PID=$!
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id" || fail "openbox did not start"
  start_zrv
  find_window
  wait_fit "the window as opened"
  sleep 1
  # The noise gate's switch in the editor, then the keys.
  xdotool mousemove --window "$win" $((EX + 43)) $((EY + 415)) click 1
  wait_value 20 1 "the click on the gate's switch"
  xdotool key ctrl+z
  wait_value 20 0 "Ctrl+Z"
  xdotool key ctrl+shift+z
  wait_value 20 1 "Ctrl+Shift+Z"
  xdotool key ctrl+z
  wait_value 20 0 "Ctrl+Z again"
  xdotool key ctrl+y
  wait_value 20 1 "Ctrl+Y"
  for size in "600 400" "1100 600" "760 860" "720 540"; do
    xdotool windowsize "$win" $size
    wait_fit "asked for ${size/ /x}"
  done
  read_layout
  W0=$TW H0=$TH
  "$XSHOT" maximise "$win" on
  for _ in $(seq 50); do read_layout; [ "$TW" -gt "$W0" ] && break; sleep 0.1; done
  [ "$TW" -gt "$W0" ] || fail "not maximised: ${TW}x$TH"
  wait_fit "maximised"
  "$XSHOT" maximise "$win" off
  for _ in $(seq 50); do read_layout; [ "$TW" = "$W0" ] && [ "$TH" = "$H0" ] && break; sleep 0.1; done
  [ "$TW" = "$W0" ] && [ "$TH" = "$H0" ] || fail "restored to ${TW}x$TH, not ${W0}x$H0"
  wait_fit "restored"
  sleep 0.5
  "$XSHOT" "$W/wm.png" || true
  stop_zrv
  ;;
pipewire)
  # PipeWire (through its JACK library) killed under zrv100: noticed, the
  # state saved, a clean exit; for a polite stop and a kill. Skipped, with
  # the reason, where PipeWire cannot start.
  unset JACK_DEFAULT_SERVER
  export XDG_RUNTIME_DIR
  XDG_RUNTIME_DIR=$(mktemp -d)  # short: it holds PipeWire's socket
  PW_PID="" WP_PID=""
  trap 'cleanup; kill -9 $PW_PID $WP_PID 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
  for sig in TERM KILL; do
    pipewire >"$W/pipewire-$sig.log" 2>&1 &
    PW_PID=$!
    wireplumber >"$W/wireplumber-$sig.log" 2>&1 &
    WP_PID=$!
    for _ in $(seq 100); do timeout 5 pw-jack jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
    if ! timeout 5 pw-jack jack_lsp >/dev/null 2>&1; then
      echo "skipped: PipeWire did not start here ($(tail -1 "$W/pipewire-$sig.log"))"
      exit 77
    fi
    # Plain zrv100 finds no JACK server and tries PipeWire's library (as
    # from the desktop's menu); then through pw-jack by hand.
    if [ $sig = TERM ]; then
      start_zrv --no-gui
      grep -q "trying again through pw-jack" "$W/zrv$run.log" || fail "plain zrv100 did not turn to pw-jack"
      stop_zrv
    fi
    ZRV_WRAP=pw-jack start_zrv --no-gui
    sleep 1
    rm -f "$CFG/state.txt"  # whatever is there afterwards was saved on the way out
    kill -$sig $PW_PID
    wait_exit 20
    [ "$STATUS" = 0 ] || fail "zrv100 exited with $STATUS after PipeWire's $sig"
    grep -q "server went away" "$W/zrv$run.log" || fail "PipeWire's $sig was not reported"
    [ -s "$CFG/state.txt" ] || fail "no state saved after PipeWire's $sig"
    kill -9 $WP_PID 2>/dev/null || true
    wait $PW_PID $WP_PID 2>/dev/null || true
  done
  ;;
*) fail "no case $case" ;;
esac
echo "ok: $case"
