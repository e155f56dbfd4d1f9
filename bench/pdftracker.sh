#!/usr/bin/env bash
# pdftracker on a 500-page document side by side with a full rewrite of the
# same document by qpdf (`qpdf in.pdf out.pdf`). Each run works on a fresh
# copy; hyperfine times ten runs of each. pdftracker exits with the page
# count modulo 256 (244 for 500 pages), so its status is not checked.
# Usage: bench/pdftracker.sh [pages] [build-dir]
source "$(dirname "$0")/lib/common.sh"
cd "$top"
pages=${1:-500}
dir=${2:-build}
cmake --build "$dir" -j4 --target pdftracker >/dev/null
# Pages of text in one font, the way slide decks and handouts come.
for ((page = 1; page <= pages; ++page)); do
  {
    echo "%%MediaBox 0 0 612 792"
    echo "%%Font Helv Helvetica"
    echo "BT /Helv 14 Tf 72 720 Td 18 TL"
    for ((line = 1; line <= 30; ++line)); do echo "(Page $page, line $line of the handout) '"; done
    echo "ET"
  } >"$work/page-$page.txt"
done
mutool create -o "$work/source.pdf" $(for ((p = 1; p <= pages; ++p)); do echo "$work/page-$p.txt"; done)
qpdf "$work/source.pdf" "$work/in.pdf"
echo "input: $(qpdf --show-npages "$work/in.pdf") pages, $(stat -c %s "$work/in.pdf") bytes"
hyperfine --warmup 2 --runs 10 -N \
  --prepare "cp $work/in.pdf $work/tracked.pdf" \
  -n pdftracker -i "$PWD/$dir/bin/pdftracker $work/tracked.pdf" \
  -n "qpdf rewrite" "qpdf $work/in.pdf $work/rewritten.pdf"
{ /usr/bin/time -f "pdftracker: %M KB peak" "$dir/bin/pdftracker" "$work/tracked.pdf" >/dev/null || true; } 2>&1 |
  grep -v "exited with"
{ /usr/bin/time -f "qpdf rewrite: %M KB peak" qpdf "$work/in.pdf" "$work/rewritten.pdf"; } 2>&1
