#!/usr/bin/env bash
# tagscribe against "ffprobe -count_packets -show_format" on a ~16 MB FLV of
# ~20,000 tags: ten minutes of ffmpeg-made video and audio, with an
# onCuePoint script tag (an object with a nested parameters object) put in
# after every tenth tag, so both the skipping and the AMF0 path are timed.
#
#   bench/tagscribe.sh [bin folder (default build/bin)] [runs (default 10)]
source "$(dirname "$0")/lib/common.sh"
bin=$(cd "${1:-$top/build/bin}" && pwd)
runs=${2:-10}

ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -f lavfi -i sine=sample_rate=11025 \
  -t 600 -c:v flv1 -b:v 150k -g 60 -c:a adpcm_swf -ar 11025 -flvflags add_keyframe_index "$work/plain.flv"

python3 - "$work" <<'PY'
import os, struct, sys
work = sys.argv[1]

def amf_string(s):
    b = s.encode()
    return struct.pack(">H", len(b)) + b

def cue_point(n, time):
    body = b"\x02" + amf_string("onCuePoint") + b"\x03"
    body += amf_string("name") + b"\x02" + amf_string("cue%d" % n)
    body += amf_string("time") + b"\x00" + struct.pack(">d", time / 1000.0)
    body += amf_string("type") + b"\x02" + amf_string("event")
    body += amf_string("parameters") + b"\x03"
    body += amf_string("slide") + b"\x00" + struct.pack(">d", n)
    body += amf_string("title") + b"\x02" + amf_string("Slide %d of the lesson" % n)
    body += b"\x00\x00\x09" + b"\x00\x00\x09"
    head = bytes([18]) + len(body).to_bytes(3, "big") + (time & 0xFFFFFF).to_bytes(3, "big") + bytes([time >> 24]) + bytes(3)
    return head + body + struct.pack(">I", 11 + len(body))

data = open(os.path.join(work, "plain.flv"), "rb").read()
out = bytearray(data[:13])
pos, tags, cues = 13, 0, 0
while pos + 11 <= len(data):
    size = int.from_bytes(data[pos + 1:pos + 4], "big")
    time = int.from_bytes(data[pos + 4:pos + 7], "big") | data[pos + 7] << 24
    end = pos + 11 + size + 4
    out += data[pos:end]
    pos, tags = end, tags + 1
    if tags % 10 == 0:
        cues += 1
        out += cue_point(cues, time)
open(os.path.join(work, "lesson.flv"), "wb").write(out)
print("lesson.flv: %d bytes, %d tags (%d onCuePoint)" % (len(out), tags + cues, cues))
PY

echo "== outputs"
"$bin/tagscribe" -i "$work/lesson.flv" -o "$work/lesson.xml" 2>/dev/null
xmllint --noout "$work/lesson.xml" && echo "lesson.xml: well-formed, $(grep -c '<Message ' "$work/lesson.xml") messages"
ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of compact "$work/lesson.flv"

echo "== timing ($runs runs each, warm cache)"
hyperfine -N --warmup 2 --runs "$runs" --style basic \
  "$bin/tagscribe -i $work/lesson.flv -o $work/out.xml" \
  "ffprobe -v error -count_packets -show_format $work/lesson.flv" 2>&1 | grep -v "^ *Range"
