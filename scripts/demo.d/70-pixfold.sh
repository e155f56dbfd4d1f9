#!/usr/bin/env bash
# pixfold: packs the sample photo (soft-edged alpha) and logo (flat colours),
# each into the smaller of JPEG plus mask or palette bitmap, then halved.
set -euo pipefail
bin=$1 out=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
work="$out/pixfold"
rm -rf "$work" && mkdir -p "$work/full" "$work/half"
for dir in full half; do cp "$top"/samples/pixfold/*.png "$work/$dir/"; done
(cd "$work/full" && "$bin/pixfold" --quality=80 photo.png logo.png)
(cd "$work/half" && "$bin/pixfold" --quality=80 --image_scale=2 photo.png logo.png)
for dir in full half; do
  echo "-- $dir size"
  (cd "$work/$dir" && ls -l --time-style=+ ./*.jpg ./*.msk ./*.dbl 2>/dev/null | awk '{print $5, $NF}')
done | tee "$out/pixfold.txt"
