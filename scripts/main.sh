#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in, renders the bundled guitar clip
# through the amplifier with our own offline host, and installs the plug-in
# where hosts look for it (cmake --install, user layout): the CLAP module with
# its factory presets into ~/.clap, the same module as a VST3 bundle into
# ~/.vst3 and as an LV2 bundle into ~/.lv2, and the standalone program zrv100
# into ~/.local/bin with its menu entry. Last, it packs the release archive
# and the Debian package into build/release. A step that fails says which it
# was, shows what it printed and what to do.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/steps.sh

step "installing the packages the build needs (scripts/setup.sh)" \
  "check that apt-get works (network, sources in /etc/apt) and that you may use sudo, then run scripts/setup.sh alone" \
  scripts/setup.sh
quiet "configuring the build (cmake -S . -B build)" \
  "a leftover build folder of another machine or generator can cause this: remove build/ and run again" \
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
step "building the plug-in, zrv-render and zrv100" \
  "the compiler's message is above; run scripts/setup.sh to add missing packages, or remove build/ for a clean build" \
  cmake --build build --target zrv.clap zrv.vst3 zrv.lv2 zrv-render zrv100 zrv100-icon

mkdir -p out
step "rendering assets/guitar-clip.wav through the plug-in" \
  "zrv-render's message is above; check that assets/guitar-clip.wav is the file of this folder" \
  build/tools/zrv-render/zrv-render --stats build/src/shell/zrv.clap assets/guitar-clip.wav out/guitar-clip-amp.wav
echo "rendered out/guitar-clip-amp.wav"

# A fresh copy of our own folders: no preset or bundle file of an older
# version stays behind.
rm -rf "$HOME/.clap/zrv-presets" "$HOME/.vst3/zrv.vst3" "$HOME/.lv2/zrv.lv2"
quiet "installing into your home folder (cmake --install build --component user)" \
  "check that $HOME is writable and has space" \
  cmake --install build --component user --prefix "$HOME"
echo "installed $HOME/.clap/zrv.clap with its presets in $HOME/.clap/zrv-presets"
echo "installed $HOME/.vst3/zrv.vst3"
echo "installed $HOME/.lv2/zrv.lv2"
echo "installed $HOME/.local/bin/zrv100 (play without a DAW: see README)"

quiet "packing the release archive and the Debian package (cmake --build build --target release)" \
  "CPack's Debian generator needs dpkg-deb, dpkg-shlibdeps and file: run scripts/setup.sh; the plug-in itself is installed already" \
  cmake --build build --target release
echo "packed $(ls build/release/zrv100-*.tar.gz build/release/zrv100_*.deb | tr '\n' ' ')"
