#!/usr/bin/env bash
# Every program the scripts, the build and the tests run is installed by the
# script that sets up for them: scripts/setup.sh's list for the build and
# main.sh, its --tests list for test.sh and the tests, and cross-arm64.sh's
# own list for the cross build, which must work alone on a fresh machine.
# Offline and quick: it reads the files and the scripts' lists (--list),
# with the table below of which Debian package brings which program. A
# minimal Debian 12 (debootstrap --variant=minbase) has the Essential and
# required packages only, so programs of those (coreutils, sed, grep, gzip,
# tar, dpkg-deb, apt-get, timeout, flock...) are not in the table.
#   .ci/check-commands.sh [SOURCE_DIR]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

# program: the packages that bring it, any one of them will do (a package
# whose dependencies bring it counts: build-essential brings the compilers,
# make, dpkg-dev and binutils).
declare -A PROVIDERS=(
  [cmake]="cmake" [ctest]="cmake" [cpack]="cmake"
  [ninja]="ninja-build" [Ninja]="ninja-build"
  [pkg-config]="pkg-config pkgconf"
  [gcc]="build-essential" [g++]="build-essential" [cc]="build-essential" [c++]="build-essential"
  [make]="build-essential"
  [aarch64-linux-gnu-gcc]="crossbuild-essential-arm64" [aarch64-linux-gnu-g++]="crossbuild-essential-arm64"
  [readelf]="binutils build-essential" [nm]="binutils build-essential" [objdump]="binutils build-essential"
  [strip]="binutils build-essential" [ar]="binutils build-essential"
  [file]="file"
  [dpkg-shlibdeps]="dpkg-dev build-essential"
  [lintian]="lintian"
  [qemu-aarch64-static]="qemu-user-static" [qemu-aarch64]="qemu-user-static"
  [Xvfb]="xvfb" [xvfb-run]="xvfb" [xauth]="xauth"
  [xdotool]="xdotool" [xdpyinfo]="x11-utils"
  [ps]="procps" [pgrep]="procps" [pkill]="procps"
  [jackd]="jackd2" [jack_wait]="jackd2" [jack_lsp]="jackd2"
  [qtractor]="qtractor" [qtractor_plugin_scan]="qtractor"
  [ardour]="ardour" [ardour7-lua]="ardour" [ardour-vst3-scanner]="ardour"
  [jalv]="jalv" [jalv.gtk3]="jalv"
  [lv2ls]="lilv-utils" [lv2info]="lilv-utils" [lv2apply]="lilv-utils"
  [lv2_validate]="lv2-dev" [sordi]="sordi" [sord_validate]="sordi"
  [ngspice]="ngspice" [sox]="sox" [valgrind]="valgrind" [python3]="python3"
)

# What a file runs without naming it: CPack's Debian generator (the release
# and deb targets, cpack -G DEB) calls dpkg-shlibdeps and file, and the
# Ninja generator needs ninja.
IMPLICIT_DEB='--target (release|deb)([^[:alnum:]_-]|$)|cpack.* -G DEB|CPACK_GENERATOR[^)]*DEB'
DEB_PROGRAMS="file dpkg-shlibdeps"

# The words of a file in the places a program's name stands, comments and
# quoted texts left out (a message naming a program does not run it); the
# names a CMake file looks up with find_program stay, and CMake's own
# file() command is not the program.
# A command substitution inside quotes, "$(ps ...)", runs its program: its
# text goes on a line of its own before the quoted texts are dropped.
words() {
  sed -E -e 's/(^|[[:space:]])#.*$//' -e 's/\$\(([^()]*)\)/\n\1\n/g' "$1" |
    sed -E -e "s/'[^']*'//g" -e 's/"[^"]*"//g' -e 's/(^|[^[:alnum:]_])file[[:space:]]*\(/\1(/g' |
    tr -s ' \t;|&(){}<>=`$' '\n'
}

programs() {
  local f=$1 w
  for w in $(words "$f" | sort -u); do
    [ -n "${PROVIDERS[$w]+x}" ] && echo "$w"
  done
  grep -qE -- "$IMPLICIT_DEB" "$f" && printf '%s\n' $DEB_PROGRAMS
  true
}

base=$(bash scripts/setup.sh --list)
tests=$(bash scripts/setup.sh --list --tests)
cross=$(bash scripts/cross-arm64.sh --list | sed 's/:arm64$//')

# Who sets up for a file: the lists, by name, each of which must bring what
# the file runs.
lists_for() {
  case "$1" in
    scripts/main.sh) echo base ;;
    scripts/cross-arm64.sh | cmake/aarch64-linux-gnu.cmake) echo cross ;;
    scripts/test-arm64.sh) echo tests+cross ;;
    scripts/test.sh | .ci/* | tests/* | dist/check_*) echo tests ;;
    bench/*.sh) echo tests ;;  # the cost counts: run from a tree set up for the tests
    *) echo "base cross" ;;  # the build: main.sh and cross-arm64.sh both run it
  esac
}

packages_of() {
  case "$1" in
    base) echo "$base" ;;
    cross) echo "$cross" ;;
    tests) echo "$tests" ;;
    tests+cross) printf '%s\n%s\n' "$tests" "$cross" ;;
  esac
}

script_of() {
  case "$1" in
    base) echo "scripts/setup.sh" ;;
    cross) echo "scripts/cross-arm64.sh" ;;
    tests) echo "scripts/setup.sh --tests" ;;
    tests+cross) echo "scripts/setup.sh --tests or scripts/cross-arm64.sh" ;;
  esac
}

mapfile -t files < <(
  find . \( -path ./.git -o -path './build*' -o -path ./out \) -prune -o \
    \( -name CMakeLists.txt -o -name '*.cmake' -o -name '*.sh' -o -path ./.ci/run \) -type f -print |
    sed 's|^\./||' | grep -vxE '\.ci/check-commands(-test)?\.sh|scripts/setup\.sh' | sort -u)

faults=0
checked=0
for f in "${files[@]}"; do
  for p in $(programs "$f" | sort -u); do
    checked=$((checked + 1))
    for list in $(lists_for "$f"); do
      have=$(packages_of "$list")
      ok=0
      for pkg in ${PROVIDERS[$p]}; do
        grep -qx -- "$pkg" <<<"$have" && ok=1 && break
      done
      if [ "$ok" -eq 0 ]; then
        echo "$f runs $p (package ${PROVIDERS[$p]// / or }), which $(script_of "$list") does not install"
        faults=$((faults + 1))
      fi
    done
  done
done
if [ "$faults" -ne 0 ]; then
  echo "$faults program(s) not installed by the script that needs them: add the package to that script's list"
  exit 1
fi
echo "every program of ${#files[@]} scripts and build files is installed by the script that needs it ($checked uses)"
