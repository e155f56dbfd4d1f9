#!/usr/bin/env bash
# Remuxing a one-minute H.264+AAC movie through orvx_F4V (f4vremux: read every
# sample through the read exports, write it through the writer and the write
# exports) beside ffmpeg copying every packet into a new MP4. Plain output,
# fragments of 2 s, and fragments kept in memory behind a movie buffer.
# Prints hyperfine's timings and each command's peak memory.
# Usage: bench/f4v-write.sh [build-dir]
source "$(dirname "$0")/lib/common.sh"
bin="$top/${1:-build}/bin"

# 20 s of 720p, repeated three times without re-encoding: 60 s.
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=20 \
  -f lavfi -i sine=frequency=440:duration=20 -c:v libx264 -preset ultrafast -qp 12 -bf 0 \
  -g 60 -c:a aac -b:a 128k -shortest "$work/part.mp4"
ffmpeg -nostdin -loglevel error -y -stream_loop 2 -i "$work/part.mp4" -map 0 -c copy \
  -use_editlist 0 "$work/movie.mp4"
movie="$work/movie.mp4"
echo "movie: $(du -m "$movie" | cut -f1) MB, $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie") s"

commands=(
  "ffmpeg -nostdin -loglevel error -y -i $movie -map 0 -c copy $work/ffmpeg.mp4"
  "$bin/f4vremux $movie $work/plain.f4v"
  "$bin/f4vremux --fragmented 2 $movie $work/fragmented.mp4"
  "$bin/f4vremux --fragmented 2 --moov-buffer $movie $work/buffered.mp4"
)
hyperfine --warmup 2 --runs 10 "${commands[@]}"

for cmd in "${commands[@]}"; do
  /usr/bin/time -f '%M' $cmd 2> "$work/time.txt" > /dev/null || true
  echo "peak memory $(( $(tail -1 "$work/time.txt") / 1024 )) MB: ${cmd//$work\//}"
done
