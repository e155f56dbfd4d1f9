#!/usr/bin/env bash
# quorvelapp's SWF pages beside mutool draw -F svg over the same pages: the
# text-and-image document made here, at 100 and 300 pages, and a real
# documentation PDF from a Debian package. Reports hyperfine's mean wall
# times of -p 1 and -p 4, their ratios, the peak resident memory
# (/usr/bin/time -v), and the size of a text page's movie against that page
# extracted alone as PDF (qpdf --pages). Then the page lookups of long
# documents: a flat page tree of 3,000 and of 12,000 empty pages, -p 4,
# beside mutool draw -F svg of the same pages (linear, not quadratic).
#   bench/swf-pages.sh [build-dir] [runs]
source "$(dirname "$0")/lib/common.sh"
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-3}
quorvelapp=$build/bin/quorvelapp
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1

source "$top/bench/lib/bench-document.sh"
make_bench_document "$work"
make_bench_document "$work" 300 doc300
debian=/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf

for doc in "$work/doc.pdf" "$work/doc300.pdf" "$debian"; do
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

# One page tree node holding every page: each lookup by number walks the
# kids before its page unless the pages are mapped.
flat_document() {  # flat_document <pages> <file>
  "$py" - "$1" "$2" <<'PY'
import sys
n, out = int(sys.argv[1]), sys.argv[2]
objects = ["<< /Type /Catalog /Pages 2 0 R >>", None, "<< /Length 0 >>\nstream\n\nendstream"]
kids = []
for i in range(n):
    objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>")
    kids.append("%d 0 R" % len(objects))
objects[1] = "<< /Type /Pages /Count %d /Kids [%s] >>" % (n, " ".join(kids))
data, offsets = bytearray(b"%PDF-1.4\n"), []
for i, o in enumerate(objects):
    offsets.append(len(data))
    data += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o.encode())
xref = len(data)
data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for o in offsets:
    data += b"%010d 00000 n \n" % o
data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(out, "wb").write(data)
PY
}
for pages in 3000 12000; do
  flat_document "$pages" "$work/flat.pdf"
  hyperfine --style none --runs 1 --export-json "$work/times.json" \
    --prepare "rm -rf $work/flat && mkdir -p $work/flat" \
    --prepare "rm -rf $work/svg && mkdir -p $work/svg" \
    -n quorvelapp "$quorvelapp -i $work/flat.pdf -o $work/flat/ -p 4" \
    -n mutool "mutool draw -q -F svg -o $work/svg/%d.svg $work/flat.pdf" >/dev/null
  read -r tq tm < <(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(r[0]["mean"], r[1]["mean"])' "$work/times.json")
  [[ -f $work/flat/$pages.swf ]] || { echo "missing movies" >&2; exit 1; }
  printf 'flat tree of %5d pages: quorvelapp -p 4 %7.3f s, mutool draw -F svg %7.3f s\n' \
    "$pages" "$tq" "$tm"
done
