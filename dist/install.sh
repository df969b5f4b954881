#!/bin/sh
# Installs the plug-in for the current user where hosts look: the CLAP module with its presets into ~/.clap, the VST3 bundle into ~/.vst3.
cd "$(dirname "$0")" && mkdir -p "$HOME/.clap" "$HOME/.vst3" && rm -rf "$HOME/.clap/zrv-presets" "$HOME/.vst3/zrv.vst3" && cp zrv.clap "$HOME/.clap/" && cp -R zrv-presets "$HOME/.clap/" && cp -R zrv.vst3 "$HOME/.vst3/" && echo "installed $HOME/.clap/zrv.clap, $HOME/.clap/zrv-presets and $HOME/.vst3/zrv.vst3"
