#!/usr/bin/env bash
# Builds the tagscribe harness with clang beside the tree and runs it for
# SECONDS on the shipped corpus. A crash, a hang over 10 s, a sanitizer
# report, malformed XML or more than 2 GB of memory fails the run. Exit 77
# (skipped) when clang, libFuzzer or libxml2 is not installed.
#   run-fuzz.sh SECONDS WORKDIR
set -euo pipefail
seconds=${1:-20}
work=${2:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "clang++ or libFuzzer not installed: fuzzing skipped"
  exit 77
fi
if [[ ! -e /usr/include/libxml2/libxml/parser.h ]]; then
  echo "libxml2 headers not installed: fuzzing skipped"
  exit 77
fi
mkdir -p "$work/corpus"
cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEETRIX_FUZZ=ON -DMEETRIX_WERROR=OFF >"$work/configure.log"
cmake --build "$work/build" --target tagscribe_fuzz -j 4 >"$work/build.log"
cd "$work"
# The harness makes its files under TMPDIR.
export TMPDIR="$work/scratch"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
# The program reports every bad input on standard error: close it.
"$work/build/tests/tagscribe_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -malloc_limit_mb=1024 -close_fd_mask=2 -print_final_stats=1 "$work/corpus" "$here/corpus"
