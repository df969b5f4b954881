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
set -euo pipefail
cd "$(dirname "$0")/.."

TESTS=0
SETUP_ONLY=0
for arg in "$@"; do
  case "$arg" in
    --tests) TESTS=1 ;;
    --setup) SETUP_ONLY=1 ;;
    *) echo "usage: $0 [--tests] [--setup]" >&2; exit 2 ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The same libraries as scripts/setup.sh's list (what the CMake files ask
# pkg-config and find_package for), in their arm64 form. The header-only ones
# (lv2-dev, libstb-dev) are Multi-Arch: same and must match the native
# version, so they come in both architectures alike.
ARM_LIBS=(
  libcairo2-dev libx11-dev libxtst-dev libfontconfig-dev libstb-dev libsndfile1-dev libsamplerate0-dev
  lv2-dev libkissfft-dev libjack-jackd2-dev libgtest-dev libgmock-dev libbenchmark-dev
)
PACKAGES=(crossbuild-essential-arm64 qemu-user-static dpkg-dev lintian)
for p in "${ARM_LIBS[@]}"; do PACKAGES+=("$p:arm64"); done

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $SUDO dpkg --add-architecture arm64
  fi
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
[ "$SETUP_ONLY" -eq 1 ] && exit 0

JOBS=${JOBS:-$(nproc)}
TARGETS=(zrv.clap zrv.vst3 zrv.lv2 zrv-render)
if [ "$TESTS" -eq 1 ]; then TARGETS+=(test_null test_amp test_zrv test_shell); fi

cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake >/dev/null
cmake --build build-arm64 -j "$JOBS" --target "${TARGETS[@]}"
cmake --build build-arm64 --target release
