#!/bin/sh
# Instructions per host sample of the engine alone (callgrind): two runs of
# amp_count that differ only in the frames processed, their difference
# divided by the difference in frames.
#   bench/count_x86.sh AMP_COUNT CLIP FACTOR FRAMES [amp_count options...]
set -e
bin=$1 clip=$2 factor=$3 frames=$4
shift 4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() {
  n=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.$n" "$bin" "$clip" "$factor" "$n" "$@" >"$tmp/out.$n" 2>/dev/null
  callgrind_annotate "$tmp/cg.$n" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'
}
half=$((frames / 2))
a=$(count "$half" "$@")
b=$(count "$frames" "$@")
grep -h "steps" "$tmp/out.$frames" || true
echo "instructions per host sample: $(( (b - a) / (frames - half) ))"
