#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in, renders the bundled guitar clip
# through the amplifier with our own offline host, and installs the plug-in
# where hosts look for it: the CLAP module into ~/.clap, the same module as a
# VST3 bundle into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target zrv.clap zrv.vst3 zrv-render

mkdir -p out
build/tools/zrv-render/zrv-render --stats build/src/shell/zrv.clap assets/guitar-clip.wav out/guitar-clip-amp.wav
echo "rendered out/guitar-clip-amp.wav"

mkdir -p "$HOME/.clap"
install -m 0755 build/src/shell/zrv.clap "$HOME/.clap/zrv.clap"
echo "installed $HOME/.clap/zrv.clap"

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/zrv.vst3"
cp -R build/zrv.vst3 "$HOME/.vst3/zrv.vst3"
echo "installed $HOME/.vst3/zrv.vst3"
