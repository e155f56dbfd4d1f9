#!/usr/bin/env bash
# Every page of a PDF drawn into raster ports through the PDF engine, side
# by side with mutool draw rendering the same pages; neither writes a file.
# Wall and CPU time and peak memory at 72 and 150 dpi, three runs each.
# Usage: bench/ports.sh [file.pdf] [build-dir]
source "$(dirname "$0")/lib/common.sh"
cd "$top"
pdf=${1:-/usr/share/doc/libtasn1-doc/libtasn1.pdf}
dir=${2:-build}
cmake --build "$dir" -j4 --target client_graphics_port_bench >/dev/null
for dpi in 72 150; do
  for run in 1 2 3; do
    time_line "ports  $dpi dpi" "$dir/tests/client_graphics_port_bench" "$pdf" "$dpi"
    time_line "mutool $dpi dpi" mutool draw -q -r "$dpi" "$pdf"
  done
done
