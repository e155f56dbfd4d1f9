#!/usr/bin/env bash
# launcher: decodes the escaped command in samples/launcher/command.txt, echoes
# it (--debug), runs it and passes its exit code on.
set -uo pipefail
bin=$1 out=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
command=$(cat "$top/samples/launcher/command.txt")
"$bin/launcher" "$command" | tee "$out/launcher.txt"
status=${PIPESTATUS[0]}
echo "launcher exit code: $status" | tee -a "$out/launcher.txt"
[[ $status -eq 3 ]]
