#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in, renders the bundled guitar clip
# through the amplifier with our own offline host, and installs the plug-in
# where hosts look for it (~/.clap).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target zrv.clap zrv-render

mkdir -p out
build/tools/zrv-render/zrv-render --stats build/src/shell/zrv.clap assets/guitar-clip.wav out/guitar-clip-amp.wav
echo "rendered out/guitar-clip-amp.wav"

mkdir -p "$HOME/.clap"
install -m 0755 build/src/shell/zrv.clap "$HOME/.clap/zrv.clap"
echo "installed $HOME/.clap/zrv.clap"
