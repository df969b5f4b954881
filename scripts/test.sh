#!/usr/bin/env bash
# Builds and runs every test: a release build with the whole suite, the
# aarch64 cross build with a chosen few tests under emulation, then an
# AddressSanitizer/UBSan build of the tests that exercise memory ownership
# (shell, host, simulator, rig, editor, VST3 and LV2 faces) and a ThreadSanitizer build of the tests
# that exercise the threads (engine workers, hand-over, bypass, the cabinet
# impulse response's worker, host callbacks, the standalone's hand-over with
# the JACK process thread, its take recorder's ring and writer).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --tests
JOBS=${JOBS:-$(nproc)}

echo "== release build and full suite"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$JOBS"
(cd build && ctest --output-on-failure -j "$JOBS" --timeout 900)

echo "== aarch64: cross build, packages, tests under emulation"
JOBS=$JOBS scripts/test-arm64.sh

# The offline 8x/16x engines and the full-rate sweeps are too slow under the
# sanitizers and add nothing there that the release run does not cover.
SLOW='Offline|EveryFactor|EveryLiveFactor'
HOST_TARGETS=(zrv.clap zrv-render fixture.clap no_entry gen-clip test_integration)

echo "== AddressSanitizer + UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRV_ASAN=ON -DZRV_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS" --target test_shell test_shell_gui test_dk test_rig test_gui test_vst3 test_vst3_gui zrv.vst3 test_lv2 zrv.lv2 "${HOST_TARGETS[@]}"
# The module pulls in the sound-file codecs, whose thread-local blocks grow
# glibc's table of them; this toolchain's leak checker then at times misreads
# that table at exit and crashes ("Tracer caught signal 11"). Not scanning
# thread-local storage can only add leak reports, never hide one.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   LSAN_OPTIONS=use_tls=0:print_suppressions=0 \
   ctest --output-on-failure -j "$JOBS" --timeout 900 -L 'shell|integration|dk|rig|gui|vst3|lv2' -E "$SLOW")

echo "== ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRV_TSAN=ON -DZRV_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target test_shell "${HOST_TARGETS[@]}" zrv100 jack_peer
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 \
   ctest --output-on-failure -j "$JOBS" --timeout 900 -R 'Handover|LifeFixture|Process|Bypass|Cabinet\.(Switching|AnOffline|AMissing|ARefused|StateCarries|AReadingThatHangs|PipesFolders)|integration|standalone\.(follow|fulldisk)' -E "$SLOW")
