#!/usr/bin/env bash
# Builds the F4V harnesses with clang beside the tree and runs each for
# SECONDS on the shipped corpus: the read interface, the fragments and the
# fragment query servicer, and the two remux tools. A crash, a hang over
# 10 s, a sanitizer report or more than 2 GB of memory fails the run. Exit 77
# (skipped) when clang or libFuzzer is not installed.
#   run-harnesses.sh SECONDS WORKDIR [HARNESS...]
set -euo pipefail
seconds=${1:-20}
work=${2:-$(mktemp -d)}
shift $(( $# < 2 ? $# : 2 ))
harnesses=("$@")
[[ ${#harnesses[@]} -gt 0 ]] || harnesses=(f4v_read_fuzz f4f_servicer_fuzz f4v_remux_fuzz)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "clang++ or libFuzzer not installed: fuzzing skipped"
  exit 77
fi
mkdir -p "$work"
cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEETRIX_FUZZ=ON -DMEETRIX_WERROR=OFF >"$work/configure.log"
cmake --build "$work/build" --target "${harnesses[@]}" -j 4 >"$work/build.log"
cd "$work"
# The remux harness makes its files under TMPDIR.
export TMPDIR="$work/scratch"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
for harness in "${harnesses[@]}"; do
  mkdir -p "$work/corpus/$harness"
  echo "== $harness"
  # The remux tools print their layout and messages. A finding exits 1:
  # libFuzzer's own 77 would read as "skipped".
  "$work/build/tests/$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -close_fd_mask=3 -print_final_stats=1 -error_exitcode=1 \
    -timeout_exitcode=1 \
    "$work/corpus/$harness" "$here/corpus/$harness"
done
