#!/usr/bin/env bash
# Tavrel on a generated 60-minute recording (320x240 flv1 + Nellymoser, a
# pacing tick every second, the recorder clock jumping 5 s at 20 min),
# side by side with an ffmpeg stream copy of the same file:
#   Tavrel -d, the normal repair, and the forced repair (-f, with an index).
# Prints wall seconds and peak memory of each run; best of N runs.
#
#   bench/tavrel.sh [bin folder (default build/bin)] [runs (default 3)] [minutes (default 60)]
source "$(dirname "$0")/lib/common.sh"
bin=$(cd "${1:-$top/build/bin}" && pwd)
runs=${2:-3}
minutes=${3:-60}
gen="$top/recording/tests/make_recording.py"

started=$(date +%s)
# One encoded minute, looped: an hour of real tags without an hour of encoding.
ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=15 -f lavfi -i sine=frequency=440:sample_rate=22050 \
  -t 60 -c:v flv1 -b:v 300k -c:a nellymoser -ar 22050 "$work/minute.flv"
for _ in $(seq "$minutes"); do echo "file 'minute.flv'"; done >"$work/minutes.txt"
ffmpeg -v error -y -f concat -safe 0 -i "$work/minutes.txt" -map 0 -c copy -f flv "$work/base.flv"
jump=$((minutes * 60000 / 3))
expr="setts=ts=if(gte(TS\\,$jump)\\,TS+5000\\,TS)"
ffmpeg -v error -y -i "$work/base.flv" -map 0 -c copy -bsf:v "$expr" -bsf:a "$expr" -f flv "$work/jumped.flv"
"$py" "$gen" ticks "$work/jumped.flv" "$work/rec.flv" --pacing-offset 5000 --jump "$jump:5000"
"$py" "$gen" index "$work/indexstream.flv" --stream /rec --id S1 --publisher 7 --added 1000 \
  --removed $((minutes * 60000 + 1000)) --audio "1000:$((minutes * 60000 + 1000))"
"$py" "$gen" stage "$work/ftstage1.flv" --id S1 --publisher 7 --add 1000 --remove $((minutes * 60000 + 1000))
rm -f "$work/minute.flv" "$work/base.flv" "$work/jumped.flv"
printf 'input: %s, %d bytes, %d tags; generated in %d s\n' "rec.flv" "$(stat -c %s "$work/rec.flv")" \
  "$(ffprobe -v error -show_entries packet=size -of csv=p=0 "$work/rec.flv" | wc -l)" \
  "$(( $(date +%s) - started ))"

cd "$work"
copy=$(best_of "$runs" ffmpeg -v error -y -i rec.flv -map 0 -c copy -f flv copy.flv)
detect=$(best_of "$runs" "$bin/Tavrel" -d rec.flv)
normal=$(best_of "$runs" "$bin/Tavrel" rec.flv -o normal.flv)
forced=$(best_of "$runs" "$bin/Tavrel" -f rec.flv -o forced.flv)
"$bin/Tavrel" -d rec.flv >/dev/null 2>&1 || echo "detect verdict: $?"
"$bin/Tavrel" -d normal.flv >/dev/null 2>&1 || echo "verdict after the normal repair: $? (2 = clean)"

printf '\n%-32s %9s %11s %9s\n' "run ($minutes min, best of $runs)" seconds "peak MiB" "x copy"
best_line "$copy" "ffmpeg -c copy -f flv" "$copy"
best_line "$copy" "Tavrel -d" "$detect"
best_line "$copy" "Tavrel (normal repair)" "$normal"
best_line "$copy" "Tavrel -f (forced repair)" "$forced"
