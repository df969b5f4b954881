#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in, renders the bundled guitar clip
# through the amplifier with our own offline host, and installs the plug-in
# where hosts look for it (cmake --install, user layout): the CLAP module with
# its factory presets into ~/.clap, the same module as a VST3 bundle into
# ~/.vst3 and as an LV2 bundle into ~/.lv2, and the standalone program zrv100
# into ~/.local/bin with its menu entry. Last, it packs the release archive
# into build/release.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target zrv.clap zrv.vst3 zrv.lv2 zrv-render zrv100 zrv100-icon

mkdir -p out
build/tools/zrv-render/zrv-render --stats build/src/shell/zrv.clap assets/guitar-clip.wav out/guitar-clip-amp.wav
echo "rendered out/guitar-clip-amp.wav"

# A fresh copy of our own folders: no preset or bundle file of an older
# version stays behind.
rm -rf "$HOME/.clap/zrv-presets" "$HOME/.vst3/zrv.vst3" "$HOME/.lv2/zrv.lv2"
cmake --install build --component user --prefix "$HOME" >/dev/null
echo "installed $HOME/.clap/zrv.clap with its presets in $HOME/.clap/zrv-presets"
echo "installed $HOME/.vst3/zrv.vst3"
echo "installed $HOME/.lv2/zrv.lv2"
echo "installed $HOME/.local/bin/zrv100 (play without a DAW: see README)"

cmake --build build --target release >/dev/null
echo "packed $(ls build/release/zrv100-*.tar.gz)"
