#!/usr/bin/env bash
# pdftracker: adds the tracking script, its hidden fields and the page-view
# actions to a copy of the sample tour, then shows what qpdf reads back.
set -euo pipefail
bin=$1 out=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
work="$out/pdftracker"
rm -rf "$work" && mkdir -p "$work"
cp "$top/samples/pdf/tour.pdf" "$work/tour.pdf"
status=0
"$bin/pdftracker" "$work/tour.pdf" || status=$?
echo "exit status $status (the page count)"
qpdf --check "$work/tour.pdf" | grep "No syntax"
{
  echo "-- script entry"
  mutool show "$work/tour.pdf" trailer/Root/Names/JavaScript/Names/1
  echo "-- hidden fields"
  for i in 1 2 3 4 5 6 7 8; do mutool show "$work/tour.pdf" "trailer/Root/AcroForm/Fields/$i/T"; done
  echo "-- page 1 open action"
  mutool show "$work/tour.pdf" pages/1/AA/O/JS
} | tee "$out/pdftracker.txt"
