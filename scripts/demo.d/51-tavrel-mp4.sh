#!/usr/bin/env bash
# Tavrel on an MP4 recording: H.264 and AAC with the pacing ticks in a data
# track (written by f4v2remux), the recorder clock jumping 5 s at 8 s;
# detect, repair normally, then force a repair from the index.
set -euo pipefail
bin=$1 out=$2/tavrel-mp4
top=$(cd "$(dirname "$0")/../.." && pwd)
gen="$top/recording/tests/make_recording.py"
mkdir -p "$out"
cd "$out"

ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=15 -f lavfi -i sine=sample_rate=22050 \
  -t 20 -c:v libx264 -preset ultrafast -g 30 -bf 0 -c:a aac -f flv base.flv
jump="setts=ts=if(gte(TS\\,8000)\\,TS+5000\\,TS)"
ffmpeg -v error -y -i base.flv -map 0 -c copy -bsf:v "$jump" -bsf:a "$jump" -f flv jumped.flv
python3 "$gen" ticks jumped.flv rec.flv --pacing-offset 5000 --jump 8000:5000
ffmpeg -v error -y -i rec.flv -map 0:v -map 0:a -c copy -use_editlist 0 media.mp4
"$bin/f4v2remux" --ticks rec.flv media.mp4 rec.mp4
python3 "$gen" index indexstream.flv --stream /rec.mp4 --id S1 --publisher 7 --added 1000 \
  --removed 21000 --audio 1000:21000
python3 "$gen" stage ftstage1.flv --id S1 --publisher 7 --add 1500 --remove 21000

show() { echo "exit code: $1"; }
echo "-- Tavrel -d -l rec.mp4 -e"
status=0; "$bin/Tavrel" -d -l rec.mp4 -e || status=$?; show $status
echo "-- Tavrel rec.mp4 -o repaired.mp4"
status=0; "$bin/Tavrel" rec.mp4 -o repaired.mp4 -e || status=$?; show $status
echo "-- video times (s) around the jump, before and after:"
ffprobe -v error -select_streams v -show_entries packet=dts_time -of csv=p=0 rec.mp4 | sed -n '119,123p' | tr '\n' ' '; echo
ffprobe -v error -select_streams v -show_entries packet=dts_time -of csv=p=0 repaired.mp4 | sed -n '119,123p' | tr '\n' ' '; echo
echo "-- Tavrel -f rec.mp4 -o forced.mp4"
status=0; "$bin/Tavrel" -f rec.mp4 -o forced.mp4 -e || status=$?; show $status
