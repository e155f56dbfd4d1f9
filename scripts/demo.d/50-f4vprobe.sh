#!/usr/bin/env bash
# F4VProbe and the flat reading interface: ffmpeg makes an F4V movie and a
# plain MP4 with a 2:3 pixel aspect; F4VProbe reports each one's frame size,
# and f4vsamples lists the F4V movie's first samples through the library.
set -euo pipefail
bin=$1 out=$2
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=2 \
  -f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -preset ultrafast -c:a aac \
  -shortest -f f4v "$out/movie.f4v"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=1 \
  -vf setsar=2/3 -c:v libx264 -preset ultrafast "$out/aspect.mp4"
{
  for f in movie.f4v aspect.mp4; do
    echo "== F4VProbe $f"
    "$bin/F4VProbe" "$out/$f"
    echo
  done
  echo "== f4vsamples movie.f4v (stream, decode time, size, md5, flags)"
  # The whole list goes to a file first: head closing the pipe early would
  # kill f4vsamples and fail the step.
  "$bin/f4vsamples" "$out/movie.f4v" >"$out/movie.samples.txt"
  head -8 "$out/movie.samples.txt"
} | tee "$out/f4vprobe.txt"
