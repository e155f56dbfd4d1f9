#!/usr/bin/env bash
# Origin filtering of 200000 connection URIs: the access plug-in driven by its
# test host beside grep matching the same allowed origins.
# Usage: bench/access.sh [build-dir]
source "$(dirname "$0")/lib/common.sh"
bin="$top/${1:-build}/bin"
mkdir -p "$work/bin" "$work/conf"
cp "$bin/qzt_access_host" "$bin/MeetrixQZTAccessModule.so" "$work/bin/"
{
  echo "[ALLOWED_ORIGINS]"
  for i in $(seq 1 20); do echo "host$i.example.com"; done
} > "$work/conf/accessConfig.ini"
python3 - "$work/uris.txt" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    for i in range(200000):
        out.write(f"live/room{i % 97}?origin=https://HOST{i % 40}.example.com/class/{i}\n")
PY
# Output goes to files: GNU grep stops at the first match when writing to /dev/null.
hyperfine --warmup 2 --runs 10 \
  "grep -iE '^[^?]*\\?.*://(host([1-9]|1[0-9]|20)\\.example\\.com)(/|\$)' $work/uris.txt > $work/grep.out" \
  "$work/bin/qzt_access_host < $work/uris.txt > $work/host.out"
echo "grep matched $(wc -l < "$work/grep.out"), the plug-in accepted $(grep -c '^accept' "$work/host.out") of 200000"
