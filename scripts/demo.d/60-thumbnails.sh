#!/usr/bin/env bash
# quorvelapp -t: one PNG thumbnail per page of the sample tour at 150 dpi.
set -euo pipefail
bin=$1 out=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
work="$out/thumbnails"
rm -rf "$work"
"$bin/quorvelapp" -i "$top/samples/pdf/tour.pdf" -o "$work/" -t 150
for png in "$work"/*.png; do
  identify -format '%f %wx%h\n' "$png"
done | tee "$out/thumbnails.txt"
