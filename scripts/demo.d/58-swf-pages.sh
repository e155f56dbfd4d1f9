#!/usr/bin/env bash
# quorvelapp's main job: one SWF movie per page of the sample tour and
# layout.xml describing them; swfinfo reads each movie's frame size back.
set -euo pipefail
bin=$1 out=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
work="$out/swf-pages"
rm -rf "$work"
"$bin/quorvelapp" -i "$top/samples/pdf/tour.pdf" -o "$work/" -p 2
cat "$work/layout.xml"
for movie in "$work"/*.swf; do
  echo "$(basename "$movie"): $("$bin/swfinfo" "$movie" | tr "\n" " ")"
done | tee "$out/swf-pages.txt"
[[ -f "$work/3.swf" ]]
