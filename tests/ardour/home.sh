# Sourced by the Ardour tests of both faces: a private HOME whose plug-in
# folder holds a copy of the face's bundle (VST3: ~/.vst3, indexed by the
# host's scanner; LV2: ~/.lv2), with the host's configuration created.
# Needs: face (vst3|lv2) lua bundle work id, and scanner for VST3; defines
# run_lua and host_said, and the Lua substitutions every script takes:
#   @DIR@     the work folder
#   @TYPE@    the host's plug-in type (VST3, LV2)
#   @PLUGIN@  what the host finds the plug-in by: the VST3 name, the LV2 URI
#             of the variant in $kind (mono unless set)
#   @OFFSET@  the host's number of the plug-in's parameter 0 (the LV2
#             plug-ins have the latency and free-wheeling ports first)
rm -rf "$work"
case "$face" in
vst3)
  mkdir -p "$work/home/.vst3"
  cp -R "$bundle" "$work/home/.vst3/"
  # The scanner's index records the module's time in whole seconds, and the
  # host ignores an index older than the module: give the copy a whole-second time.
  find "$work/home/.vst3" -type f -exec touch -d "@$(($(date +%s) - 2))" {} +
  type=VST3 plugin="Zorvane ZRV-100 Guitar Amp" offset=0
  ;;
lv2)
  mkdir -p "$work/home/.lv2"
  cp -R "$bundle" "$work/home/.lv2/"
  type=LV2 plugin="urn:clap:$id:${kind:-mono}" offset=2
  ;;
*) echo "unknown face $face"; exit 2 ;;
esac
export HOME="$work/home"
unset LV2_PATH
here=$(dirname "$0")
# run_lua SCRIPT OUT: the script from this folder with the substitutions
# above (and the sed expression in $lua_subst), what it prints in
# $work/OUT.out and the host's own messages in $work/OUT.err. The two stay
# apart because the host's libraries write to stderr in pieces (libxml's
# "file:1: " ... "parser error"), which would split a printed line in two.
# This host build's own threads race now and then (its auto-connect thread
# walks port connections while its engine changes them) and it dies of a
# signal: such a run goes once more, without the session it began. A crash
# in the plug-in would come back and still fail the test.
lua_subst=
run_lua() {
  sed -e "s|@DIR@|$work|g" -e "s|@TYPE@|$type|g" -e "s|@PLUGIN@|$plugin|g" -e "s|@OFFSET@|$offset|g" \
    ${lua_subst:+-e "$lua_subst"} "$here/$1.lua" > "$work/$1.lua"
  timeout 90 "$lua" "$work/$1.lua" > "$work/$2.out" 2> "$work/$2.err"
  rc=$?
  [ $rc -gt 128 ] || return $rc
  echo "the host died of signal $((rc - 128)) in $1; once more"
  grep -q create_session "$work/$1.lua" && rm -rf "$work/session"
  timeout 90 "$lua" "$work/$1.lua" > "$work/$2.out" 2> "$work/$2.err"
}
# host_said OUT: the tail of a run's output and messages without the MIDI
# port chatter.
host_said() {
  grep -vE '^(MIDI|MTC) ' "$work/$1.out" | tail -20
  grep -vE '^(MIDI|MTC) ' "$work/$1.err" | tail -20
}
# The host lists only plug-ins it has found (VST3: that its scanner has
# indexed), and only once its configuration exists: a first run creates that.
run_lua list first || { echo "the host did not start"; host_said first; exit 1; }
if [ "$face" = vst3 ]; then
  LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -q -f "$HOME/.vst3/$(basename "$bundle")" || { echo "scan failed"; exit 1; }
fi
