#!/usr/bin/env bash
# Builds the F4V parse fuzzer with clang and runs it for SECONDS, seeded with
# media files ffmpeg makes. Any crash, hang over 10 s or allocation over
# 256 MB fails the run. Exit 77 (skipped) when clang is not installed.
#   run-fuzz.sh SECONDS WORKDIR
set -euo pipefail
seconds=${1:-60}
work=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v clang++ >/dev/null; then
  echo "clang++ not installed: fuzzing skipped"
  exit 77
fi
mkdir -p "$work/seeds" "$work/corpus"
cmake -S "$here" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/build" -j 4 >/dev/null
if [[ ! -e "$work/seeds/plain.mp4" ]]; then
  python3 "$here/../tests/make_fixtures.py" "$work/seeds"
fi
cd "$work"
# A finding exits 1: libFuzzer's own 77 would read as "skipped".
"$work/build/f4v_parse_fuzzer" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=256 \
  -rss_limit_mb=2048 -print_final_stats=1 -error_exitcode=1 -timeout_exitcode=1 \
  "$work/corpus" "$work/seeds"
