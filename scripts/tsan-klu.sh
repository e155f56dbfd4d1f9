#!/usr/bin/env bash
# Builds the client core's tests with ThreadSanitizer and runs the ones that
# share the per-object caches and static tables between threads.
# Usage: scripts/tsan-klu.sh [build-dir]   (default: build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-tsan}
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$dir" -j4 --target client_core_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$dir/tests/client_core_test" --gtest_filter='VTabCache.*:StaticTables.*' --gtest_repeat=5
