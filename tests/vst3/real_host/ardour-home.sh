# Sourced by the Ardour tests: a private HOME whose ~/.vst3 holds a copy of
# the bundle, indexed by the host's scanner, with the host's configuration
# created. Needs: lua scanner bundle scripts work; defines run_lua.
rm -rf "$work"
mkdir -p "$work/home/.vst3"
cp -R "$bundle" "$work/home/.vst3/"
# The scanner's index records the module's time in whole seconds, and the host
# ignores an index older than the module: give the copy a whole-second time.
find "$work/home/.vst3" -type f -exec touch -d "@$(($(date +%s) - 2))" {} +
export HOME="$work/home"
# run_lua SCRIPT OUT: the script from the script folder with @DIR@ set to the
# work folder (and the sed expression in $lua_subst applied), its output in
# $work/OUT.out.
lua_subst=
run_lua() {
  sed -e "s|@DIR@|$work|g" ${lua_subst:+-e "$lua_subst"} "$scripts/$1.lua" > "$work/$1.lua"
  timeout 90 "$lua" "$work/$1.lua" > "$work/$2.out" 2>&1
}
# host_said OUT: the tail of a run's output without the MIDI port chatter.
host_said() {
  grep -vE '^(MIDI|MTC) ' "$work/$1.out" | tail -20
}
# The host lists only plug-ins its scanner has indexed, and only once its
# configuration exists: a first run creates that.
run_lua list first || { echo "the host did not start"; host_said first; exit 1; }
LD_LIBRARY_PATH="$(dirname "$scanner")" "$scanner" -q -f "$HOME/.vst3/$(basename "$bundle")" || { echo "scan failed"; exit 1; }
