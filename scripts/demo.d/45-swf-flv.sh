#!/usr/bin/env bash
# swfinfo, the SWF metadata extractor and flvinfo: the lesson movie in
# samples/swf carries two files in its metadata tags; a movie and a recording
# are made with ffmpeg for the size reports.
set -euo pipefail
bin=$1 out=$2/swf-flv
top=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out/lesson"

echo "-- swfinfo on the lesson movie (compressed)"
"$bin/swfinfo" "$top/samples/swf/lesson.swf"
echo "-- metadata extractor"
status=0
"$bin/SkellarinSwf_GlimraMetadataExtractor" "$top/samples/swf/lesson.swf" "$out/lesson" || status=$?
echo "exit code: $status; files:"
ls -l "$out/lesson"
[[ $status -eq 0 ]]

ffmpeg -v error -y -f lavfi -i testsrc=size=176x120:rate=15 -f lavfi -i sine=sample_rate=22050 \
  -t 3 -c:v flv1 -c:a adpcm_swf "$out/talk.flv"
ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=15 -t 1 -c:v flv1 "$out/movie.swf"
echo "-- swfinfo on an ffmpeg movie"
"$bin/swfinfo" "$out/movie.swf"
echo "-- flvinfo on an ffmpeg recording"
"$bin/flvinfo" "$out/talk.flv"
echo "-- flvinfo --video on it (the recording also holds audio)"
"$bin/flvinfo" --video "$out/talk.flv" || echo "exit code: $?"
