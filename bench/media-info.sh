#!/usr/bin/env bash
# swfinfo and flvinfo against "ffprobe -show_streams" on a 1 GiB FLV and a
# 1 GiB SWF. Both files are sparse: real ffmpeg-made tags at the front, large
# filler tags whose payloads are holes, and a real last tag, so every size
# field and back-pointer is sound while the disk holds a few kilobytes.
#
#   bench/media-info.sh [bin folder (default build/bin)] [runs (default 20)]
source "$(dirname "$0")/lib/common.sh"
bin=$(cd "${1:-$top/build/bin}" && pwd)
runs=${2:-20}

ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=22050 \
  -t 2 -c:v flv1 -c:a adpcm_swf "$work/small.flv"
ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v flv1 "$work/small.swf"

python3 - "$work" <<'PY'
import os, struct, sys
work = sys.argv[1]
GIB = 1 << 30

# FLV: the small recording's tags, then 16 MiB script-data tags of holes,
# then the small recording's last tag again with a later time.
data = open(os.path.join(work, "small.flv"), "rb").read()
size, = struct.unpack(">I", data[-4:])
last = bytearray(data[len(data) - 4 - size:])
with open(os.path.join(work, "big.flv"), "wb") as out:
    out.write(data)
    pos = len(data)
    payload = 0xFFFFFF
    while pos + 15 + payload + len(last) < GIB:
        out.write(struct.pack(">B", 18) + payload.to_bytes(3, "big") + bytes(7))
        pos += 11 + payload
        out.seek(pos)
        out.write(struct.pack(">I", 11 + payload))
        pos += 4
    last[4:7] = (3_600_000 & 0xFFFFFF).to_bytes(3, "big")
    last[7] = 3_600_000 >> 24
    out.write(last)

# SWF: the small movie's header and tags, one long-form filler tag of holes,
# then the End tag; the stored length is the true length.
swf = bytearray(open(os.path.join(work, "small.swf"), "rb").read())
assert swf[:3] == b"FWS" and swf[-2:] == b"\0\0"
body = swf[:-2]
filler = GIB - len(body) - 6 - 2
with open(os.path.join(work, "big.swf"), "wb") as out:
    out.write(body)
    out.write(struct.pack("<HI", (1000 << 6) | 0x3F, filler))
    out.seek(len(body) + 6 + filler)
    out.write(b"\0\0")
    total = out.tell()
    out.seek(4)
    out.write(struct.pack("<I", total))
PY

for f in big.flv big.swf; do
  printf '%s: %d bytes, %s on disk\n' "$f" "$(stat -c %s "$work/$f")" "$(du -h "$work/$f" | cut -f1)"
done
echo "== outputs"
"$bin/flvinfo" "$work/big.flv"
"$bin/swfinfo" "$work/big.swf"
ffprobe -v error -show_entries stream=codec_name,width,height -of compact "$work/big.flv"
ffprobe -v error -show_entries stream=codec_name,width,height -of compact "$work/big.swf"

echo "== timing ($runs runs each, warm cache; /bin/true is the cost of starting a process)"
hyperfine -N --warmup 3 --runs "$runs" --style basic \
  "$bin/flvinfo $work/big.flv" \
  "ffprobe -v error -show_streams $work/big.flv" \
  "$bin/swfinfo $work/big.swf" \
  "ffprobe -v error -show_streams $work/big.swf" \
  "/bin/true" 2>&1 | grep -v "^ *Range"

# Instruction counts do not depend on how busy the machine is. ffprobe cannot
# be counted this way: valgrind stops at an instruction (rdtscp) it uses.
echo "== instructions executed (valgrind callgrind, whole process; the small files are the 2 s originals)"
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : //p'
}
for cmd in "$bin/flvinfo $work/small.flv" "$bin/flvinfo $work/big.flv" "$bin/swfinfo $work/small.swf" \
           "$bin/swfinfo $work/big.swf" "/bin/true"; do
  # shellcheck disable=SC2086
  printf '%14s  %s\n' "$(count $cmd)" "$cmd"
done
