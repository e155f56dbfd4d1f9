#!/usr/bin/env bash
# Installs the test-only npm packages of the SWF checks into DIR (default:
# this folder's node_modules). Exits 77 (a skip for CTest) when the npm
# registry cannot be reached, so tests say why instead of failing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:-$here}
mkdir -p "$dir"
if [[ -f "$dir/node_modules/swf-parser/package.json" && -f "$dir/node_modules/@ruffle-rs/ruffle/ruffle.js" ]]; then
  exit 0
fi
command -v npm >/dev/null || { echo "swfcheck: npm is not installed" >&2; exit 77; }
cp "$here/package.json" "$dir/package.json"
# Several tests may install at once: one at a time.
exec 9>"$dir/.install.lock"
flock 9
if [[ -f "$dir/node_modules/swf-parser/package.json" && -f "$dir/node_modules/@ruffle-rs/ruffle/ruffle.js" ]]; then
  exit 0
fi
if ! (cd "$dir" && timeout 300 npm install --no-audit --no-fund --loglevel=error >/dev/null); then
  echo "swfcheck: npm install failed (registry unreachable?)" >&2
  exit 77
fi
