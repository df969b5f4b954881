#!/usr/bin/env bash
# Cross-builds the plug-in for 64-bit ARM (aarch64) into build-arm64 with
# Debian's cross toolchain and the arm64 multiarch -dev packages of the
# libraries the module links, then packs zrv100_<version>_arm64.deb and the
# arm64 release archive into build-arm64/release. The arm64 programs run on
# this machine under qemu's user-mode emulation (the build runs the LV2 bundle
# writer that way, and the tests run under it).
#   scripts/cross-arm64.sh            install, build the plug-in and pack
#   scripts/cross-arm64.sh --tests    also build the emulated test programs
#   scripts/cross-arm64.sh --setup    only install what the cross build needs
#   scripts/cross-arm64.sh --list     print those packages, install nothing
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/steps.sh

TESTS=0
SETUP_ONLY=0
LIST=0
for arg in "$@"; do
  case "$arg" in
    --list) LIST=1 ;;
    --tests) TESTS=1 ;;
    --setup) SETUP_ONLY=1 ;;
    *) echo "usage: $0 [--tests] [--setup] [--list]" >&2; exit 2 ;;
  esac
done

# The same libraries as scripts/setup.sh's list (what the CMake files ask
# pkg-config and find_package for), in their arm64 form. The header-only ones
# (lv2-dev, libstb-dev) are Multi-Arch: same and must match the native
# version, so they come in both architectures alike.
ARM_LIBS=(
  libcairo2-dev libx11-dev libxtst-dev libfontconfig-dev libstb-dev libsndfile1-dev libsamplerate0-dev
  lv2-dev libkissfft-dev libjack-jackd2-dev libgtest-dev libgmock-dev libbenchmark-dev
)
# With the build machine's own tools the build runs (CMake, Ninja,
# pkg-config, the package generator's dpkg-deb, dpkg-shlibdeps and file),
# so that this script works alone on a fresh machine.
PACKAGES=(crossbuild-essential-arm64 qemu-user-static cmake ninja-build pkg-config binutils file dpkg-dev lintian)
for p in "${ARM_LIBS[@]}"; do PACKAGES+=("$p:arm64"); done
if [ "$LIST" -eq 1 ]; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null ||
      zrv_failed "installing ${missing[*]}" "run this as root, or install sudo and give your user its rights" 1
    SUDO="sudo"
  fi
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    step "adding the arm64 architecture to dpkg" "run: sudo dpkg --add-architecture arm64" \
      $SUDO dpkg --add-architecture arm64
  fi
  echo "installing: ${missing[*]}"
  step "reading the package lists (apt-get update)" \
    "check the network and /etc/apt/sources.list*: the arm64 lists come from the same mirror" \
    $SUDO apt-get update -qq
  step "installing the cross toolchain and the arm64 libraries" \
    "apt-get's message is above; the arm64 -dev packages must be of the same version as the native ones: upgrade the system (apt-get upgrade) and run again" \
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
[ "$SETUP_ONLY" -eq 1 ] && exit 0

JOBS=${JOBS:-$(nproc)}
TARGETS=(zrv.clap zrv.vst3 zrv.lv2 zrv-render)
if [ "$TESTS" -eq 1 ]; then TARGETS+=(test_null test_amp test_zrv test_shell); fi

quiet "configuring the cross build (cmake -B build-arm64)" \
  "remove build-arm64/ and run again; the arm64 libraries' pkg-config files must be installed (scripts/cross-arm64.sh --setup)" \
  cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
step "cross-building ${TARGETS[*]}" \
  "the compiler's message is above; remove build-arm64/ for a clean build" \
  cmake --build build-arm64 -j "$JOBS" --target "${TARGETS[@]}"
quiet "packing the arm64 release archive and package (cmake --build build-arm64 --target release)" \
  "CPack's Debian generator needs dpkg-deb, dpkg-shlibdeps and file (scripts/cross-arm64.sh --setup installs them)" \
  cmake --build build-arm64 --target release
echo "packed $(ls build-arm64/release/zrv100-*.tar.gz build-arm64/release/zrv100_*.deb | tr '\n' ' ')"
