#!/usr/bin/env bash
# The F4F writer and the fragment query servicer: ffmpeg makes a 6 s movie,
# f4fremux writes it again as F4F (RTMP hint track, a fragment about every
# 2 s, afra and abst boxes), ffprobe reads the F4F file back, and f4fserve
# serves its second fragment through the afra index, which must equal the
# file's slice.
set -euo pipefail
bin=$1 out=$2
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=6 \
  -f lavfi -i sine=frequency=440:duration=6 -c:v libx264 -preset ultrafast -g 25 -bf 0 \
  -c:a aac -shortest -use_editlist 0 "$out/source.mp4"
{
  echo "== f4fremux source.mp4 movie.f4f"
  "$bin/f4fremux" --index "$out/movie.afra" "$out/source.mp4" "$out/movie.f4f" | tee "$out/layout.txt"
  echo
  echo "== ffprobe movie.f4f"
  ffprobe -v error -show_entries stream=index,codec_type,codec_name,nb_read_packets -count_packets \
    -of compact "$out/movie.f4f"
  echo
  echo "== fragment 2 served through the index equals the file's slice"
  read -r at length < <(awk '$1 == "fragment" && $2 == 2 { print $4, $6 }' "$out/layout.txt")
  "$bin/f4fserve" --index "$out/movie.afra" "$out/movie.f4f" 2 2 > "$out/fragment2.bin"
  dd if="$out/movie.f4f" iflag=skip_bytes,count_bytes skip="$at" count="$length" bs=1M status=none |
    cmp - "$out/fragment2.bin" && echo "identical ($length bytes at $at)"
} | tee "$out/f4f.txt"
