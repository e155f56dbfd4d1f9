# The text-and-image benchmark document, the same on every run: per page a
# heading, 40 lines of body text and one 640x400 JPEG photo-like image drawn
# at 320x200 points. make_bench_document <folder> [pages (100)] [name (doc)]
# writes <folder>/<name>.pdf.
make_bench_document() {
  local work=$1 count=${2:-100} name=${3:-doc} p l w line words pages
  convert -seed 7 -size 640x400 plasma:fractal -alpha off -quality 85 "$work/photo.jpg"
  words=(lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor
    incididunt ut labore et dolore magna aliqua enim ad minim veniam quis nostrud)
  for ((p = 1; p <= count; p++)); do
    {
      echo "%%MediaBox 0 0 612 792"
      echo "%%Font F1 Helvetica-Bold"
      echo "%%Font F2 Times-Roman"
      echo "%%Image I1 $work/photo.jpg"
      echo "q 320 0 0 200 146 500 cm /I1 Do Q"
      echo "BT /F1 22 Tf 0.1 0.2 0.5 rg 72 730 Td (Page $p of the benchmark document) Tj ET"
      for ((l = 0; l < 40; l++)); do
        line=""
        for ((w = 0; w < 12; w++)); do line+="${words[(p * 7 + l * 5 + w * 3) % ${#words[@]}]} "; done
        echo "BT /F2 10 Tf 0 g 72 $((470 - l * 11)) Td ($line) Tj ET"
      done
    } >"$work/page$p.txt"
  done
  pages=()
  for ((p = 1; p <= count; p++)); do pages+=("$work/page$p.txt"); done
  mutool create -O compress -o "$work/$name.pdf" "${pages[@]}"
}
