#!/usr/bin/env bash
# F4F writing and serving through orvx_F4V.
# 1. Remuxing a one-minute H.264+AAC movie into F4F (f4fremux: read every
#    sample, write an RTMP hint track, a fragment about every 2 s) beside
#    ffmpeg fragmenting the same movie (-c copy to fragmented MP4, and with
#    its own F4F muxer).
# 2. Serving every fragment of the result ten times through the fragment
#    query servicer (walking the file, and through an afra index) beside dd
#    copying the same byte ranges (one process per range), and cat reading
#    the whole file ten times as the floor.
# Prints hyperfine's timings. Usage: bench/f4f.sh [build-dir]
source "$(dirname "$0")/lib/common.sh"
bin="$top/${1:-build}/bin"

ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 \
  -f lavfi -i sine=frequency=440:duration=60 -c:v libx264 -preset ultrafast -g 60 -bf 0 \
  -c:a aac -b:a 128k -shortest -use_editlist 0 "$work/movie.mp4"
movie="$work/movie.mp4"
"$bin/f4fremux" --index "$work/movie.afra" "$movie" "$work/movie.f4f" > "$work/layout.txt"
echo "movie: $(du -k "$movie" | cut -f1) kB; F4F: $(du -k "$work/movie.f4f" | cut -f1) kB in" \
  "$(grep -c '^fragment' "$work/layout.txt") fragments"

hyperfine --warmup 1 --runs 10 \
  -n f4fremux "$bin/f4fremux $movie $work/out.f4f" \
  -n "ffmpeg fragmented mp4" \
  "ffmpeg -nostdin -loglevel error -y -i $movie -map 0 -c copy -f mp4 -movflags frag_keyframe+empty_moov -frag_duration 2000000 $work/out.mp4" \
  -n "ffmpeg f4f" \
  "rm -rf $work/f4f; ffmpeg -nostdin -loglevel error -y -i $movie -map 0 -c copy -f hds -min_frag_duration 2000000 $work/f4f"

# dd of the same byte ranges, in one shell.
{
  echo 'for round in 1 2 3 4 5 6 7 8 9 10; do'
  awk '/^fragment/ { printf "dd if=%s iflag=skip_bytes,count_bytes skip=%s count=%s bs=1M status=none\n", f, $4, $6 }' \
    f="$work/movie.f4f" "$work/layout.txt"
  echo 'done'
} > "$work/dd.sh"
hyperfine --warmup 1 --runs 10 \
  -n "servicer walking" "$bin/f4fserve --repeat 10 $work/movie.f4f > /dev/null" \
  -n "servicer with index" "$bin/f4fserve --repeat 10 --index $work/movie.afra $work/movie.f4f > /dev/null" \
  -n "dd of the slices" "bash $work/dd.sh > /dev/null" \
  -n "cat of the whole file" "for r in 1 2 3 4 5 6 7 8 9 10; do cat $work/movie.f4f; done > /dev/null"
