#!/usr/bin/env bash
# The aarch64 stage of CI, after the release suite (which built ./build):
# the cross build with its .deb and release archive (scripts/cross-arm64.sh),
# lintian on the package, and, under qemu's user-mode emulation, a chosen few
# of the engine's own tests, the bundled clip rendered through the arm64
# plug-in against this machine's render, and the arm64 LV2 bundle's Turtle.
# Emulation runs the arm64 code about a hundred times slower, so the subset is
# kept to a few minutes: the null test against the reference solve at the
# live default (ZRV_NULL_QUICK), the settled response and operating point,
# the engine's tests and the state tests.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}

JOBS=$JOBS scripts/cross-arm64.sh --tests
lintian --fail-on error build-arm64/release/zrv100_1.9_arm64.deb
test -f build-arm64/release/zrv100-1.9-linux-aarch64.tar.gz

# The clip through both machines' plug-in with the same settings (the arm64
# render, a few minutes under emulation, beside the tests): the arm64 render
# within 80 dB below the x86-64 one's RMS. The emulator's root is the
# multiarch one, as in cmake/aarch64-linux-gnu.cmake.
work=build-arm64/render-check
rm -rf "$work" && mkdir -p "$work"
build/tools/zrv-render/zrv-render build/src/shell/zrv.clap assets/guitar-clip.wav "$work/x86_64.wav"
qemu-aarch64-static -L / build-arm64/tools/zrv-render/zrv-render \
  build-arm64/src/shell/zrv.clap assets/guitar-clip.wav "$work/aarch64.wav" >"$work/render.log" 2>&1 &
render=$!

(cd build-arm64 && ZRV_NULL_QUICK=1 ctest --output-on-failure -j "$JOBS" --timeout 900 \
   -R '^(NullTest\..*|Core\.Settled.*|Amp\..*|StateFixture\..*)$')

wait "$render" || { cat "$work/render.log"; exit 1; }
build/tests/arm64/render_diff "$work/x86_64.wav" "$work/aarch64.wav" 80

# The Turtle the arm64 build wrote (under emulation) for its bundle.
out=$(lv2_validate build-arm64/lv2/zrv.lv2/*.ttl 2>&1) || { echo "$out"; exit 1; }
if ! grep -q "Found 0 errors" <<<"$out" || grep -qi "warning" <<<"$out"; then echo "$out"; exit 1; fi
echo "arm64: the Turtle of build-arm64/lv2/zrv.lv2 validates"
