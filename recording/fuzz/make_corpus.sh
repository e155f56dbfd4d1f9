#!/usr/bin/env bash
# Makes the seed corpus of the recording and flvinfo harnesses (committed;
# run again only to change it). Needs ffmpeg and python3; given a plain
# build's folder, also the MP4 seeds (its f4v2remux writes their data track).
#   make_corpus.sh [BUILD-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
gen="python3 $root/recording/tests/make_recording.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
repair=$here/corpus/flv_repair_fuzz
index=$here/corpus/recording_index_fuzz
info=$root/tools/media/flvinfo/fuzz/corpus
mkdir -p "$repair" "$index" "$info"

media() {  # OUT VIDEO-CODEC [AUDIO-CODEC]
  local audio=(-an)
  [[ $# -gt 2 ]] && audio=(-f lavfi -i sine=d=0.6:r=11025 -c:a "$3" -ar 11025)
  ffmpeg -v error -y -f lavfi -i testsrc=s=16x16:d=0.6:r=5 "${audio[@]}" -c:v "$2" -g 3 "$1"
}
media "$tmp/base.flv" flv1 nellymoser
media "$tmp/screen.flv" flashsv

# The harness takes its options from the end of the input: the threshold,
# the zero-tag flag, then the index's start, end, offsets and pauses.
options() {
  python3 - "$@" <<'PY'
import struct, sys
start, end, video, audio, pauses = (int(v) for v in sys.argv[1:6])
blocks = [struct.pack("<H", 10), b"\x01", struct.pack("<I", start), struct.pack("<I", end),
          struct.pack("<H", video), struct.pack("<H", audio), bytes([pauses])]
blocks += [struct.pack("<I", 200), struct.pack("<I", 100)] * pauses
blocks += [b"\x00"]
sys.stdout.buffer.write(b"".join(reversed(blocks)))
PY
}
$gen ticks "$tmp/base.flv" "$tmp/clean.flv" --every 200
$gen ticks "$tmp/base.flv" "$tmp/jump.flv" --every 200 --jump 200:3000
$gen ticks "$tmp/base.flv" "$tmp/bunch.flv" --every 200 --bunch 200:7 --machine-info
cat "$tmp/clean.flv" <(options 1000 1600 0 0 0) >"$repair/clean"
cat "$tmp/jump.flv" <(options 1000 1600 100 0 1) >"$repair/jump"
cat "$tmp/bunch.flv" <(options 0 600 0 50 2) >"$repair/bunch"

$gen index "$tmp/index.flv" --stream /stream --id S1 --publisher 7 --added 1000 --removed 5000 \
  --audio 1200:2000 --audio 3000:4000 --noise
$gen stage "$tmp/stage.flv" --id S1 --publisher 7 --add 1100 --pause 2000 --resume 2500 --remove 4500
split() { python3 -c 'import os,struct,sys; sys.stdout.buffer.write(struct.pack("<I", os.path.getsize(sys.argv[1])))' "$1"; }
cat "$tmp/index.flv" "$tmp/stage.flv" <(split "$tmp/index.flv") >"$index/index-and-stage"

cp "$tmp/base.flv" "$info/h263"
cp "$tmp/screen.flv" "$info/screen"

# MP4 recordings: H.264 and AAC from ffmpeg, the FLV's script tags as a data
# track, plain and fragmented.
if (( $# > 0 )); then
  bin=$(cd "$1" && pwd)/bin
  mp4=$here/corpus/mp4_repair_fuzz
  mkdir -p "$mp4"
  ffmpeg -v error -y -f lavfi -i testsrc=s=16x16:d=0.6:r=5 -f lavfi -i sine=d=0.6:r=8000 \
    -c:v libx264 -preset ultrafast -g 2 -bf 0 -c:a aac -ar 8000 -b:a 8k -shortest -f flv \
    "$tmp/h264.flv"
  $gen ticks "$tmp/h264.flv" "$tmp/h264-jump.flv" --every 200 --jump 200:3000
  $gen ticks "$tmp/h264.flv" "$tmp/h264-bunch.flv" --every 200 --bunch 200:7
  to_mp4() {  # FLV OUT [F4V2REMUX-OPTION...]
    local flv=$1 out=$2
    shift 2
    ffmpeg -v error -y -i "$flv" -map 0:v -map 0:a -c copy -use_editlist 0 "$tmp/media.mp4"
    "$bin/f4v2remux" "$@" --ticks "$flv" "$tmp/media.mp4" "$out"
  }
  to_mp4 "$tmp/h264-jump.flv" "$tmp/jump.mp4"
  to_mp4 "$tmp/h264-jump.flv" "$tmp/jump-fragments.mp4" --fragmented 200 --data-timescale 90000
  to_mp4 "$tmp/h264-bunch.flv" "$tmp/bunch.mp4"
  cat "$tmp/jump.mp4" <(options 1000 1600 100 0 1) >"$mp4/jump"
  cat "$tmp/jump-fragments.mp4" <(options 1000 1600 0 50 0) >"$mp4/jump-fragments"
  cat "$tmp/bunch.mp4" <(options 0 600 0 50 2) >"$mp4/bunch"
fi
