#!/bin/sh
# The LV2 face renders in a real LV2 host as the CLAP face renders in
# zrv-render: lilv's lv2apply runs the bundled clip through the mono plug-in,
# and a stereo version of it (the channels at different levels) through the
# stereo one, with parameters set on their control ports; zrv-render renders
# the same inputs with the same parameters through the CLAP face, and
# clip_compare wants each channel equal at the lag it finds. Neither host
# compensates the latency, and neither free-wheels: both render in the
# real-time mode. The mono run also sets the oversampling away from its
# default, which the plug-in must hear before it activates: lv2apply offers
# no worker, so a change once running would never take effect.
# Usage: lv2apply-render.sh BUNDLE_PARENT CLAP ZRV_RENDER CLIP_COMPARE CLIP WORK_DIR PLUGIN_ID
set -u
lv2=$1 clap=$2 render=$3 compare=$4 clip=$5 work=$6 id=$7
export LV2_PATH="$lv2:/usr/lib/lv2"
rm -rf "$work"
mkdir -p "$work"
"$compare" pad "$clip" "$work/mono.wav" 0 4800 >/dev/null || exit 1
"$compare" stereo "$work/mono.wav" "$work/stereo.wav" || exit 1
for kind in mono stereo; do
  lv2=
  set=
  if [ $kind = mono ]; then lv2="-c oversampling 0" set="--set 12=0"; fi
  lv2apply -i "$work/$kind.wav" -o "$work/lv2-$kind.wav" -c bass 8 -c presence 7 -c channel 0 \
    -c normal_channel_clean_crunch 1 $lv2 "urn:clap:$id:$kind" || { echo "lv2apply failed on $kind"; exit 1; }
  "$render" --set 2=8 --set 7=7 --set 8=0 --set 9=1 $set "$clap" "$work/$kind.wav" "$work/ref-$kind.wav" ||
    { echo "zrv-render failed on $kind"; exit 1; }
  echo "$kind:"
  "$compare" compare "$work/lv2-$kind.wav" "$work/ref-$kind.wav" 0 || exit 1
done
rm -rf "$work"
echo ok
