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
. scripts/steps.sh
JOBS=${JOBS:-$(nproc)}
# The project's version, as the package and archive names carry it.
VERSION=$(sed -n 's/^project(zrv100 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$VERSION" ] || zrv_failed "reading the version from CMakeLists.txt's project()" "" 1

JOBS=$JOBS scripts/cross-arm64.sh --tests
step "lintian on the arm64 package" "lintian's tags are above: see dist/CMakeLists.txt for the package's fields" \
  lintian --fail-on error "build-arm64/release/zrv100_${VERSION}_arm64.deb"
[ -f "build-arm64/release/zrv100-${VERSION}-linux-aarch64.tar.gz" ] ||
  zrv_failed "finding build-arm64/release/zrv100-${VERSION}-linux-aarch64.tar.gz" "the cross build's release target packs it: see its output above" 1

# The clip through both machines' plug-in with the same settings (the arm64
# render, a few minutes under emulation, beside the tests): the arm64 render
# within 80 dB below the x86-64 one's RMS. The emulator's root is the
# multiarch one, as in cmake/aarch64-linux-gnu.cmake.
work=build-arm64/render-check
rm -rf "$work" && mkdir -p "$work"
step "rendering the clip through this machine's plug-in (build/, from the release stage)" \
  "the release stage builds build/: run it first (scripts/test.sh does)" \
  build/tools/zrv-render/zrv-render build/src/shell/zrv.clap assets/guitar-clip.wav "$work/x86_64.wav"
qemu-aarch64-static -L / build-arm64/tools/zrv-render/zrv-render \
  build-arm64/src/shell/zrv.clap assets/guitar-clip.wav "$work/aarch64.wav" >"$work/render.log" 2>&1 &
render=$!

# The other tube types' null test (seven engines against their reference
# solves) takes minutes under emulation; their laws run on this processor in
# Amp.OtherTubeTypesPlayWithoutAllocating, the null holds natively.
step "the chosen tests under emulation (failed tests listed above)" \
  "run one alone: cd build-arm64 && ctest -R NAME --output-on-failure" \
  env ZRV_NULL_QUICK=1 ctest --test-dir build-arm64 --output-on-failure -j "$JOBS" --timeout 900 \
   -R '^(NullTest\..*|Core\.Settled.*|Amp\..*|StateFixture\..*)$' -E '^NullTest\.EveryTubeTypeMatchesTheReference$'

wait "$render" || { cat "$work/render.log"; zrv_failed "rendering the clip through the arm64 plug-in under qemu" "qemu-aarch64-static's message is above" 1; }
step "comparing the arm64 render with this machine's" "the two renders are in $work" \
  build/tests/arm64/render_diff "$work/x86_64.wav" "$work/aarch64.wav" 80

# The Turtle the arm64 build wrote (under emulation) for its bundle.
out=$(lv2_validate build-arm64/lv2/zrv.lv2/*.ttl 2>&1) || { echo "$out"; zrv_failed "lv2_validate on the arm64 bundle" "" 1; }
if ! grep -q "Found 0 errors" <<<"$out" || grep -qi "warning" <<<"$out"; then
  echo "$out"
  zrv_failed "validating the arm64 bundle's Turtle" "the arm64 build's zrv-lv2 wrote it under emulation: compare with build/lv2/zrv.lv2" 1
fi
echo "arm64: the Turtle of build-arm64/lv2/zrv.lv2 validates"
