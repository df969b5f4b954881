#!/bin/sh
# Installs the plug-in for the current user where hosts look: the CLAP module with its presets into ~/.clap, the VST3 bundle into ~/.vst3, the LV2 bundle into ~/.lv2.
cd "$(dirname "$0")" && mkdir -p "$HOME/.clap" "$HOME/.vst3" "$HOME/.lv2" && rm -rf "$HOME/.clap/zrv-presets" "$HOME/.vst3/zrv.vst3" "$HOME/.lv2/zrv.lv2" && cp zrv.clap "$HOME/.clap/" && cp -R zrv-presets "$HOME/.clap/" && cp -R zrv.vst3 "$HOME/.vst3/" && cp -R zrv.lv2 "$HOME/.lv2/" && echo "installed $HOME/.clap/zrv.clap, $HOME/.clap/zrv-presets, $HOME/.vst3/zrv.vst3 and $HOME/.lv2/zrv.lv2"
