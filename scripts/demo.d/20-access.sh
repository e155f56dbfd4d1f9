#!/usr/bin/env bash
# MeetrixQZTAccessModule: the test host loads the plug-in as the media server
# does, with samples/access/conf/accessConfig.ini in "../conf" beside it, and
# decides the connection URIs of samples/access/uris.txt.
set -euo pipefail
bin=$1 out=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
server="$out/access-server"
rm -rf "$server" && mkdir -p "$server/bin"
cp "$bin/qzt_access_host" "$bin/MeetrixQZTAccessModule.so" "$server/bin/"
cp -r "$top/samples/access/conf" "$server/"
"$server/bin/qzt_access_host" < "$top/samples/access/uris.txt" | tee "$out/access.txt"
