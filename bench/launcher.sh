#!/usr/bin/env bash
# Start-up cost of launcher beside coreutils env, both running /bin/true, and
# of a decoded command with escapes. Usage: bench/launcher.sh [build-dir]
source "$(dirname "$0")/lib/common.sh"
bin="$top/${1:-build}/bin"
hyperfine -N --warmup 20 --runs 300 \
  "env /bin/true" \
  "$bin/launcher /bin/true" \
  "$bin/launcher /bin/&#x74;rue &#x41;&#x42;&#x43;"
