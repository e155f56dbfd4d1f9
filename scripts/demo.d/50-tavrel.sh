#!/usr/bin/env bash
# Tavrel: a 30-second recording whose recorder clock jumps 5 s at 12 s, with
# pacing ticks, an index and a stage file beside it; detect, repair normally,
# then force a repair from the index.
set -euo pipefail
bin=$1 out=$2/tavrel
top=$(cd "$(dirname "$0")/../.." && pwd)
gen="$top/recording/tests/make_recording.py"
mkdir -p "$out"
cd "$out"

ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=15 -f lavfi -i sine=sample_rate=22050 \
  -t 30 -c:v flv1 -c:a nellymoser -ar 22050 base.flv
jump="setts=ts=if(gte(TS\\,12000)\\,TS+5000\\,TS)"
ffmpeg -v error -y -i base.flv -map 0 -c copy -bsf:v "$jump" -bsf:a "$jump" -f flv jumped.flv
python3 "$gen" ticks jumped.flv rec.flv --pacing-offset 5000 --jump 12000:5000
python3 "$gen" index indexstream.flv --stream /rec --id S1 --publisher 7 --added 1000 \
  --removed 31000 --audio 1000:31000
python3 "$gen" stage ftstage1.flv --id S1 --publisher 7 --add 1500 --remove 31000

show() { echo "exit code: $1"; }
echo "-- Tavrel -d rec.flv -e"
status=0; "$bin/Tavrel" -d rec.flv -e || status=$?; show $status
echo "-- Tavrel rec.flv -o repaired.flv (adjustment log cut to 5 lines)"
status=0; "$bin/Tavrel" rec.flv -o repaired.flv -e | awk 'NR<=12 || /Exit code/'; status=${PIPESTATUS[0]}; show $status
echo "-- video times around the jump, before and after:"
ffprobe -v error -select_streams v -show_entries packet=dts -of csv=p=0 rec.flv | sed -n '178,182p' | tr '\n' ' '; echo
ffprobe -v error -select_streams v -show_entries packet=dts -of csv=p=0 repaired.flv | sed -n '178,182p' | tr '\n' ' '; echo
echo "-- Tavrel -f rec.flv -o forced.flv"
status=0; "$bin/Tavrel" -f rec.flv -o forced.flv -e | grep -v '^[0-9-]*,' ; show "${PIPESTATUS[0]}"
