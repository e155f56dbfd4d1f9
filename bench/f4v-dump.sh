#!/usr/bin/env bash
# Reading the whole box tree of a long MP4 (10 minutes of small H.264+AAC,
# tens of thousands of table entries): f4vdump beside ffprobe reading the
# same file's headers.
# Usage: bench/f4v-dump.sh [build-dir]
source "$(dirname "$0")/lib/common.sh"
bin="$top/${1:-build}/bin"
ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=50 -f lavfi -i sine=sample_rate=48000 \
  -t 600 -c:v libx264 -preset ultrafast -g 1 -c:a aac -b:a 16k "$work/long.mp4"
ls -l "$work/long.mp4"
hyperfine --warmup 2 --runs 10 \
  "ffprobe -v error -show_streams $work/long.mp4 > $work/ffprobe.out" \
  "$bin/f4vdump --entries 0 $work/long.mp4 > $work/f4vdump.out"
