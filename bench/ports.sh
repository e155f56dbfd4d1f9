#!/usr/bin/env bash
# Every page of a PDF drawn into raster ports through the PDF engine, side
# by side with mutool draw rendering the same pages; neither writes a file.
# Wall and CPU time and peak memory at 72 and 150 dpi, three runs each.
# Usage: bench/ports.sh [file.pdf] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
pdf=${1:-/usr/share/doc/libtasn1-doc/libtasn1.pdf}
dir=${2:-build}
cmake --build "$dir" -j4 --target client_graphics_port_bench >/dev/null
measure() {
  local name=$1
  shift
  { /usr/bin/time -f "$name: %e s wall, %U+%S s cpu, %M KB peak" "$@" >/dev/null; } 2>&1 |
    grep -v "ICC support"
}
for dpi in 72 150; do
  for run in 1 2 3; do
    measure "ports  $dpi dpi" "$dir/tests/client_graphics_port_bench" "$pdf" "$dpi"
    measure "mutool $dpi dpi" mutool draw -q -r "$dpi" "$pdf"
  done
done
