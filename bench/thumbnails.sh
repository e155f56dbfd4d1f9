#!/usr/bin/env bash
# quorvelapp -t beside mutool draw on a 100-page text-and-image document made
# here (the same document on every run), at 72 and 150 dpi, both on one
# thread. Reports hyperfine's mean wall times, their ratio, the peak resident
# memory of each (/usr/bin/time -v) and the output sizes.
#   bench/thumbnails.sh [build-dir] [runs]
source "$(dirname "$0")/lib/common.sh"
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-5}
quorvelapp=$build/bin/quorvelapp
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1


source "$top/bench/lib/bench-document.sh"
make_bench_document "$work"
echo "document: 100 pages, $(stat -c %s "$work/doc.pdf") bytes"

for dpi in 72 150; do
  ours="$quorvelapp -i $work/doc.pdf -o $work/ours/ -t $dpi"
  theirs="mutool draw -q -r $dpi -o $work/theirs/%d.png $work/doc.pdf"
  prepare="rm -rf $work/ours $work/theirs && mkdir -p $work/ours $work/theirs"
  hyperfine --style none --warmup 1 --runs "$runs" --prepare "$prepare" \
    --export-json "$work/times.json" -n "quorvelapp -t $dpi" "$ours" -n "mutool draw -r $dpi" "$theirs" \
    >/dev/null
  read -r t_ours t_theirs < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[0]["mean"], r[1]["mean"])' "$work/times.json")
  eval "$prepare"
  mem_ours=$(peak_kb $ours)
  mem_theirs=$(peak_kb $theirs)
  [[ -f $work/ours/100.png && -f $work/theirs/100.png ]] || { echo "missing output at $dpi dpi" >&2; exit 1; }
  printf '%3d dpi  quorvelapp -t %6.3f s  peak %6.1f MB  %5.1f MB of PNG\n' "$dpi" "$t_ours" \
    "$(echo "$mem_ours / 1024" | bc -l)" "$(du -sk "$work/ours" | awk '{print $1 / 1024}')"
  printf '%3d dpi  mutool draw   %6.3f s  peak %6.1f MB  %5.1f MB of PNG\n' "$dpi" "$t_theirs" \
    "$(echo "$mem_theirs / 1024" | bc -l)" "$(du -sk "$work/theirs" | awk '{print $1 / 1024}')"
  printf '%3d dpi  ratio quorvelapp/mutool %.2f\n' "$dpi" "$(echo "$t_ours / $t_theirs" | bc -l)"
done
