#!/usr/bin/env bash
# Runs the built tools on the samples shipped in samples/. Each tool adds its
# own step as scripts/demo.d/NN-name.sh; steps get the bin folder as $1 and
# an output folder as $2.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
bin=$(cd "$top/$build/bin" && pwd)
out="$top/$build/demo"
rm -rf "$out" && mkdir -p "$out"
shopt -s nullglob
steps=("$top"/scripts/demo.d/*.sh)
for step in "${steps[@]}"; do
  echo "== $(basename "$step" .sh)"
  bash "$step" "$bin" "$out"
done
echo "demo output in $out"
