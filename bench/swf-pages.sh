#!/usr/bin/env bash
# quorvelapp's SWF pages beside mutool draw -F svg over the same pages: the
# 100-page text-and-image document made here and a real documentation PDF
# from a Debian package. Reports hyperfine's mean wall times of -p 1 and
# -p 4, their ratios, the peak resident memory (/usr/bin/time -v), and the
# size of a text page's movie against that page extracted alone as PDF
# (qpdf --pages).
#   bench/swf-pages.sh [build-dir] [runs]
source "$(dirname "$0")/lib/common.sh"
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-3}
quorvelapp=$build/bin/quorvelapp
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1

source "$top/bench/lib/bench-document.sh"
make_bench_document "$work"
debian=/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf

for doc in "$work/doc.pdf" "$debian"; do
  pages=$(mutool info "$doc" | awk '/^Pages:/ {print $2}')
  echo "== $(basename "$doc"): $pages pages, $(stat -c %s "$doc") bytes"
  one="$quorvelapp -i $doc -o $work/p1/ -p 1"
  four="$quorvelapp -i $doc -o $work/p4/ -p 4"
  svg="mutool draw -q -F svg -o $work/svg/%d.svg $doc"
  prepare="rm -rf $work/p1 $work/p4 $work/svg && mkdir -p $work/p1 $work/p4 $work/svg"
  hyperfine --style none --warmup 1 --runs "$runs" --prepare "$prepare" \
    --export-json "$work/times.json" -n "quorvelapp -p 1" "$one" -n "quorvelapp -p 4" "$four" \
    -n "mutool draw -F svg" "$svg" >/dev/null
  read -r t1 t4 tsvg < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[0]["mean"], r[1]["mean"], r[2]["mean"])' "$work/times.json")
  eval "$prepare"
  m1=$(peak_kb $one)
  m4=$(peak_kb $four)
  msvg=$(peak_kb $svg)
  [[ -f $work/p1/layout.xml && -f $work/p4/$pages.swf ]] || { echo "missing movies" >&2; exit 1; }
  printf 'quorvelapp -p 1     %7.3f s  peak %6.1f MB  %6.1f MB of SWF\n' "$t1" \
    "$(echo "$m1 / 1024" | bc -l)" "$(du -sk "$work/p1" | awk '{print $1 / 1024}')"
  printf 'quorvelapp -p 4     %7.3f s  peak %6.1f MB\n' "$t4" "$(echo "$m4 / 1024" | bc -l)"
  printf 'mutool draw -F svg  %7.3f s  peak %6.1f MB  %6.1f MB of SVG\n' "$tsvg" \
    "$(echo "$msvg / 1024" | bc -l)" "$(du -sk "$work/svg" | awk '{print $1 / 1024}')"
  printf 'ratio -p 1 / svg %.2f   speed-up -p 1 / -p 4 %.2f\n' "$(echo "$t1 / $tsvg" | bc -l)" \
    "$(echo "$t1 / $t4" | bc -l)"
  qpdf "$doc" --pages "$doc" 1 -- "$work/page1.pdf"
  printf 'page 1: movie %d bytes, the page alone as PDF %d bytes\n' "$(stat -c %s "$work/p1/1.swf")" \
    "$(stat -c %s "$work/page1.pdf")"
done
