#!/usr/bin/env bash
# pixfold beside ImageMagick's own 255-colour palette on one 1920x1080 image
# with soft alpha, both single-threaded. Reports the best wall time of a few
# runs each and the RMSE of each palette image against the input, measured by
# ImageMagick's compare (pixfold's .dbl decoded by the tests' reader).
#   bench/pixfold.sh [build-dir] [runs]
source "$(dirname "$0")/lib/common.sh"
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-5}
pixfold=$build/bin/pixfold
reader=$top/tools/content/pixfold/tests/packed_files.py
convert=/usr/bin/convert
compare=/usr/bin/compare
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1

cd "$work"
"$convert" -seed 21 -size 1920x1080 plasma:fractal -blur 0x1 -alpha off \
  \( -size 1920x1080 xc:black -fill white -draw 'ellipse 960,540 900,500 0,360' -blur 0x20 \
     -alpha off \) -compose copy_opacity -composite -depth 8 input.png

best() {  # best wall time in seconds of "$@" over $runs runs
  local best="" t
  for ((i = 0; i < runs; i++)); do
    rm -f input.jpg input.msk input.dbl
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc)
    if [[ -z $best ]] || (($(echo "$t < $best" | bc))); then best=$t; fi
  done
  printf '%.3f' "$best"
}

rmse() { { "$compare" -metric RMSE input.png "$1" null: 2>&1 || true; } | sed 's/.*(\(.*\))/\1/'; }

t_default=$(best "$pixfold" input.png)
kept_default=$( (ls input.jpg input.msk input.dbl 2>/dev/null || true) | tr "\n" " ")
# At quality 100 the JPEG loses, so the palette bitmap is kept for measuring.
t_q100=$(best "$pixfold" --quality=100 input.png)
[[ -f input.dbl ]] || { echo "no .dbl kept at quality 100" >&2; exit 1; }
dbl_bytes=$(stat -c %s input.dbl)
"$py" "$reader" dbl input.dbl ours.rgba >/dev/null
"$convert" -size 1920x1080 -depth 8 rgba:ours.rgba ours.png
t_convert=$(best "$convert" input.png +dither -colors 255 PNG8:theirs.png)

rmse_ours=$(rmse ours.png)
rmse_theirs=$(rmse theirs.png)
echo "input: 1920x1080 RGBA, $(stat -c %s input.png) bytes"
echo "pixfold input.png               ${t_default} s   kept: ${kept_default}"
echo "pixfold --quality=100 input.png ${t_q100} s   .dbl ${dbl_bytes} bytes, RMSE ${rmse_ours}"
echo "convert +dither -colors 255 PNG8 ${t_convert} s   .png $(stat -c %s theirs.png) bytes, RMSE ${rmse_theirs}"
echo "RMSE ratio pixfold/convert: $(echo "scale=3; $rmse_ours / $rmse_theirs" | bc)"
