#!/usr/bin/env bash
# Builds the threaded tests with ThreadSanitizer and runs them: the client
# core's shared caches and static tables, PDF engines started and pages drawn
# on four threads at once, ports made on two threads, thumbnails encoded on
# their pool while pages are drawn, pages drawn through the vector device on
# four threads, and quorvelapp making the movies of a manual on four page
# workers. MuPDF, libpng and the other Debian
# libraries are not instrumented.
# Usage: scripts/tsan.sh [build-dir]   (default: build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-tsan}
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$dir" -j4 --target client_core_test quorvel_pdf_test client_graphics_port_test \
  quorvel_thumbnails_test engine_vector_test quorvelapp quorvel_page_test
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
"$dir/tests/client_core_test" --gtest_filter='VTabCache.*:StaticTables.*' --gtest_repeat=5
"$dir/tests/quorvel_pdf_test" --gtest_filter='*FourThreads*' --gtest_repeat=3
"$dir/tests/client_graphics_port_test" --gtest_filter='*Threads*'
"$dir/tests/quorvel_thumbnails_test" --gtest_filter='WriteThumbnailsTest.*'
"$dir/tests/engine_vector_test" --gtest_filter='*FourThreads*' --gtest_repeat=3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$dir/bin/quorvelapp" -i /usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf \
  -o "$work/" -p 4
MEETRIX_BIN=$dir/bin "$dir/tests/quorvel_page_test"
