#!/usr/bin/env bash
# Reading every sample of a ~250 MB H.264+AAC movie through the orvx_F4V flat
# interface (f4vsamples: open, iterate, copy each sample; and open and
# iterate without copying) beside ffmpeg copying every packet to nowhere.
# Prints hyperfine's timings and each command's peak memory.
# Usage: bench/f4vread.sh [build-dir]
source "$(dirname "$0")/lib/common.sh"
bin="$top/${1:-build}/bin"

# 20 s of 720p at a high quality, repeated seven times without re-encoding.
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=20 \
  -f lavfi -i sine=frequency=440:duration=20 -c:v libx264 -preset ultrafast -qp 6 -bf 0 \
  -c:a aac -b:a 128k -shortest "$work/part.mp4"
ffmpeg -nostdin -loglevel error -y -stream_loop 6 -i "$work/part.mp4" -map 0 -c copy \
  "$work/movie.mp4"
movie="$work/movie.mp4"
echo "movie: $(du -m "$movie" | cut -f1) MB, $("$bin/f4vsamples" --count "$movie")"

hyperfine --warmup 2 --runs 10 \
  "ffmpeg -nostdin -loglevel error -i $movie -map 0 -c copy -f null -" \
  "$bin/f4vsamples --copy $movie" \
  "$bin/f4vsamples --count $movie"

for cmd in "ffmpeg -nostdin -loglevel error -i $movie -map 0 -c copy -f null -" \
           "$bin/f4vsamples --copy $movie" \
           "$bin/f4vsamples --count $movie"; do
  peak=$( { /usr/bin/time -f '%M' $cmd > /dev/null; } 2>&1 | tail -1 )
  echo "peak memory $((peak / 1024)) MB: ${cmd#$work/}"
done
