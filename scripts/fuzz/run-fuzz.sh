#!/usr/bin/env bash
# Builds libFuzzer harnesses with clang in a build of their own beside the
# tree and runs each for SECONDS on its shipped corpus. A crash, a hang over
# 10 s, a sanitizer report or more than 2 GB of memory fails the run. Exit 77
# (skipped) when clang or libFuzzer is not installed.
#   run-fuzz.sh SECONDS WORKDIR CORPUS HARNESS... [-- LIBFUZZER-OPTION...]
# A harness takes CORPUS/<harness> when that folder exists, else CORPUS.
# Harnesses make their files under TMPDIR: a folder of the run's own, removed
# after it.
set -euo pipefail
if (( $# < 4 )); then
  echo "usage: run-fuzz.sh SECONDS WORKDIR CORPUS HARNESS... [-- LIBFUZZER-OPTION...]" >&2
  exit 2
fi
seconds=$1 work=$2 corpus=$3
shift 3
harnesses=()
while (( $# )) && [[ $1 != -- ]]; do
  harnesses+=("$1")
  shift
done
(( $# )) && shift
options=("$@")
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v clang++ >/dev/null ||
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "clang++ or libFuzzer not installed: fuzzing skipped"
  exit 77
fi
mkdir -p "$work"
# Both may be given relative to where the script was started.
work=$(cd "$work" && pwd)
corpus=$(cd "$corpus" && pwd)
if ! cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEETRIX_FUZZ=ON -DMEETRIX_WERROR=OFF \
       >"$work/configure.log" 2>&1 ||
   ! cmake --build "$work/build" --target "${harnesses[@]}" -j 4 >"$work/build.log" 2>&1; then
  tail -n 40 "$work/configure.log" "$work/build.log" 2>/dev/null
  exit 1
fi
cd "$work"
export TMPDIR="$work/scratch"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
for harness in "${harnesses[@]}"; do
  seeds=$corpus/$harness
  [[ -d $seeds ]] || seeds=$corpus
  mkdir -p "$work/corpus/$harness"
  echo "== $harness"
  # libFuzzer's own failure code is 77, which CTest would count as a skip.
  "$work/build/tests/$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 "${options[@]}" \
    "$work/corpus/$harness" "$seeds"
done
