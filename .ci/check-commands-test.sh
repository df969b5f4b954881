#!/usr/bin/env bash
# check-commands.sh on a small copy of the scripts with one package taken
# out of a list at a time: each case must be caught and named, and the copy
# as it is must pass (a program named only in a message counts for nothing).
#   .ci/check-commands-test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fixture() {
  rm -rf "$work/root"
  mkdir -p "$work/root/scripts" "$work/root/.ci" "$work/root/tests"
  cp "$src/scripts/setup.sh" "$src/scripts/cross-arm64.sh" "$src/scripts/steps.sh" "$src/scripts/main.sh" \
    "$work/root/scripts/"
  cp "$src/.ci/check-commands.sh" "$work/root/.ci/"
  cat >"$work/root/tests/reap.sh" <<'EOF'
#!/bin/sh
# Not run: the words "sox" and "valgrind" in comments and messages.
echo "install sox for this"
[ "$(ps -o stat= -p "$1" | cut -c1)" = Z ] && echo reaped
EOF
}

# case: the list to edit, the package taken out, what the report must say
cases=(
  "scripts/setup.sh|file|scripts/main.sh runs file (package file), which scripts/setup.sh does not install"
  "scripts/cross-arm64.sh|cmake|scripts/cross-arm64.sh runs cmake (package cmake), which scripts/cross-arm64.sh does not install"
  "scripts/cross-arm64.sh|ninja-build|scripts/cross-arm64.sh runs Ninja (package ninja-build), which scripts/cross-arm64.sh does not install"
  "scripts/setup.sh|procps|tests/reap.sh runs ps (package procps), which scripts/setup.sh --tests does not install"
)

fixture
out=$(bash "$work/root/.ci/check-commands.sh" "$work/root" 2>&1) || { echo "the unchanged copy fails:"; echo "$out"; exit 1; }

for c in "${cases[@]}"; do
  IFS='|' read -r list pkg want <<<"$c"
  fixture
  # Out of the list as a whole word, on a one-line list or in a block.
  sed -i -E -e "/PACKAGES/ s/(^|[( ])$pkg([ )]|\$)/\\1\\2/" \
    -e "/^PACKAGES=\\(\$/,/^\\)\$/ s/(^|[( ])$pkg([ )]|\$)/\\1\\2/" "$work/root/$list"
  if bash "$work/root/$list" --list --tests | grep -qx -- "$pkg"; then
    echo "the test could not take $pkg out of $list"
    exit 1
  fi
  if out=$(bash "$work/root/.ci/check-commands.sh" "$work/root" 2>&1); then
    echo "without $pkg in $list the check passes:"
    echo "$out"
    exit 1
  fi
  grep -qxF "$want" <<<"$out" || { echo "without $pkg in $list the check says:"; echo "$out"; echo "not: $want"; exit 1; }
done
echo "caught: ${#cases[@]} packages missing from the lists, each named with the program and the script"
