#!/usr/bin/env bash
# JournalSink: a Java program loads the library and reports the events of
# samples/eventlog/events.txt; a socket standing in for /dev/log shows the
# RFC 5424 lines, and the event source's registry values are listed.
set -euo pipefail
bin=$(cd "$1" && pwd) out=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
work="$out/eventlog"
rm -rf "$work" && mkdir -p "$work/classes" "$work/registry"
java_dir="$top/plugins/eventlog/tests/java"
javac -d "$work/classes" "$java_dir/JournalSinkDriver.java" \
  "$java_dir/org/apache/log/output/os/windows/JournalSink.java"

python3 - "$work/log" "$work/syslog.txt" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
s.settimeout(5)
with open(sys.argv[2], "w", encoding="utf-8", errors="replace") as out:
    try:
        while True:
            out.write(s.recv(65536).decode("utf-8", "replace") + "\n")
            out.flush()
    except socket.timeout:
        pass
PY
receiver=$!
for _ in $(seq 50); do [[ -S "$work/log" ]] && break; sleep 0.1; done

MEETRIX_SYSLOG_SOCKET="$work/log" MEETRIX_REGISTRY_ROOT="$work/registry" \
  java -cp "$work/classes" JournalSinkDriver "$bin/libJournalSink.so" < "$top/samples/eventlog/events.txt"
sleep 0.5
kill "$receiver" 2>/dev/null || true
wait "$receiver" 2>/dev/null || true
cat "$work/syslog.txt"
echo "registry values of the source:"
find "$work/registry" -type f | sort | while read -r value; do
  name=${value#"$work/registry/"}
  key=$(dirname "$name" | sed -e 's#^k_##' -e 's#/k_#\\#g')
  echo "  $key  ${name##*/v_} = $(tail -n +2 "$value")"
done
