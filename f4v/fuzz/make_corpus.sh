#!/usr/bin/env bash
# Makes the seed corpus of the F4V harnesses (committed; run again only to
# change it). Needs ffmpeg, python3 and a plain build's f4fremux.
#   make_corpus.sh BUILD-DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:?build folder}" && pwd)/bin
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
read=$here/corpus/f4v_read_fuzz
serve=$here/corpus/f4f_servicer_fuzz
remux=$here/corpus/f4v_remux_fuzz
mkdir -p "$read" "$serve" "$remux"

movie() {  # OUT [OPTION...]
  local out=$1
  shift
  ffmpeg -v error -y -f lavfi -i testsrc=s=16x16:d=0.6:r=5 -f lavfi -i sine=d=0.6:r=8000 \
    -c:v libx264 -preset ultrafast -g 2 -bf 0 -c:a aac -ar 8000 -b:a 8k -shortest "$@" "$out"
}
movie "$tmp/plain.mp4" -use_editlist 0
movie "$tmp/edits.mp4" -bf 1 -use_editlist 1
movie "$tmp/fragmented.mp4" -movflags frag_keyframe+empty_moov
movie "$tmp/movie.f4v" -f f4v

for m in plain edits fragmented; do cp "$tmp/$m.mp4" "$read/$m"; done
cp "$tmp/movie.f4v" "$read/f4v"
# The class-based build reads the same movies.
second=$here/corpus/f4v_second_read_fuzz
mkdir -p "$second"
cp "$read"/* "$second/"
# So does the box-model harness.
parse=$here/corpus/f4v_parse_fuzz
mkdir -p "$parse"
cp "$read"/* "$parse/"
# The remux harness takes its options from the first byte.
{ printf '\x00'; cat "$tmp/plain.mp4"; } >"$remux/f4vremux-plain"
{ printf '\x04'; cat "$tmp/fragmented.mp4"; } >"$remux/f4vremux-moov-buffer"
{ printf '\x0d'; cat "$tmp/edits.mp4"; } >"$remux/f4fremux-index"

# The servicer harness: flags, four requests, the index length, the index,
# then the F4F file.
"$bin/f4fremux" --fragment-ms 200 --index "$tmp/index.afra" "$tmp/plain.mp4" "$tmp/out.f4f" \
  >/dev/null
servicer() {  # OUT FLAGS INDEX-FILE
  python3 - "$@" "$tmp/out.f4f" <<'PY'
import struct, sys
out, flags, index, f4f = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
idx = open(index, "rb").read() if index != "-" else b""
body = open(f4f, "rb").read()
head = bytes([flags, 1, 1, 2, 1, 3, 1, 9, 1]) + struct.pack("<I", len(idx))
open(out, "wb").write(head + idx + body)
PY
}
servicer "$serve/walk" 2 -
servicer "$serve/index" 1 "$tmp/index.afra"
