#!/usr/bin/env bash
# tagscribe: an ffmpeg recording with a keyframe index in its onMetaData,
# turned into XML and checked with xmllint.
set -euo pipefail
bin=$1 out=$2/tagscribe
mkdir -p "$out"
ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=10 -f lavfi -i sine=sample_rate=22050 \
  -t 3 -c:v flv1 -g 10 -c:a adpcm_swf -metadata title="Demo lesson" \
  -flvflags add_keyframe_index "$out/lesson.flv"
"$bin/tagscribe" "$out/lesson.flv"
xmllint --noout "$out/lesson.xml"
cat "$out/lesson.xml"
echo "-- without arguments: the usage, exit code 255"
status=0
"$bin/tagscribe" || status=$?
echo "exit code: $status"
[[ $status -eq 255 ]]
