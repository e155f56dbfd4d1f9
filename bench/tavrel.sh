#!/usr/bin/env bash
# Tavrel on a generated 60-minute recording (320x240 flv1 + Nellymoser, a
# pacing tick every second, the recorder clock jumping 5 s at 20 min),
# side by side with an ffmpeg stream copy of the same file:
#   Tavrel -d, the normal repair, and the forced repair (-f, with an index).
# Prints wall seconds and peak memory of each run; best of N runs.
#
#   bench/tavrel.sh [bin folder (default build/bin)] [runs (default 3)] [minutes (default 60)]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$top/build/bin}" && pwd)
runs=${2:-3}
minutes=${3:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gen="$top/recording/tests/make_recording.py"
py=python3
[[ -x /usr/bin/python3 ]] && py=/usr/bin/python3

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

# best of $runs: "seconds peak-KiB"
measure() {
  local best=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
    local t
    t=$(cat "$work/time.txt" | tail -1)
    if [[ -z $best ]] || awk -v a="${t%% *}" -v b="${best%% *}" 'BEGIN{exit !(a<b)}'; then best=$t; fi
  done
  echo "$best"
}

cd "$work"
copy=$(measure ffmpeg -v error -y -i rec.flv -map 0 -c copy -f flv copy.flv)
detect=$(measure "$bin/Tavrel" -d rec.flv)
normal=$(measure "$bin/Tavrel" rec.flv -o normal.flv)
forced=$(measure "$bin/Tavrel" -f rec.flv -o forced.flv)
"$bin/Tavrel" -d rec.flv >/dev/null 2>&1 || echo "detect verdict: $?"
"$bin/Tavrel" -d normal.flv >/dev/null 2>&1 || echo "verdict after the normal repair: $? (2 = clean)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '\n%-32s %9s %11s %9s\n' "run ($minutes min, best of $runs)" seconds "peak MiB" "x copy"
line() { printf '%-32s %9s %11.1f %9s\n' "$1" "${2%% *}" "$(awk -v k="${2##* }" 'BEGIN{print k/1024}')" "$(ratio "${2%% *}" "${copy%% *}")"; }
line "ffmpeg -c copy -f flv" "$copy"
line "Tavrel -d" "$detect"
line "Tavrel (normal repair)" "$normal"
line "Tavrel -f (forced repair)" "$forced"
