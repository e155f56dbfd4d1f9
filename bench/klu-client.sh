#!/usr/bin/env bash
# Binding a stream wrapper's per-object tables through the client's cache,
# side by side with asking the base library's GetMethod every time, on one
# and on eight threads. Usage: bench/klu-client.sh [build-dir]
source "$(dirname "$0")/lib/common.sh"
cd "$top"
dir=${1:-build}
cmake --build "$dir" -j4 --target client_core_bench >/dev/null
"$dir/tests/client_core_bench" --benchmark_min_time=0.5
