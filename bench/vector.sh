#!/usr/bin/env bash
# The vector device with a recording sink over a 100-page document of text
# and images made here, side by side with mutool draw -F svg of the same
# pages (its vector output). Wall and CPU time and peak memory, three runs.
# Usage: bench/vector.sh [build-dir]
source "$(dirname "$0")/lib/common.sh"
cd "$top"
dir=${1:-build}
cmake --build "$dir" -j4 --target engine_vector_bench >/dev/null
convert -size 400x300 plasma:fractal -quality 85 "$work/photo.jpg"
python3 - "$work/photo.jpg" "$work/doc.pdf" <<'PY'
import sys
jpeg = open(sys.argv[1], "rb").read()
words = ("the quick brown fox jumps over a lazy dog while vector pages are drawn "
         "into movies with their glyphs images and paths kept as they were").split()
objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
kids = []
fonts = "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> " \
        "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> >>"
def stream(d, data):
    return b"<< " + d.encode() + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
for p in range(100):
    lines = []
    for l in range(40):
        text = " ".join(words[(p + l + k) % len(words)] for k in range(11))
        lines.append("BT /F%d 10 Tf 50 %d Td (%s) Tj ET" % (1 + l % 2, 770 - l * 12, text))
    content = "\n".join(lines) + "\nq 200 0 0 150 350 60 cm /Im Do Q\n0 0 1 RG 2 w 50 40 m 545 40 l S"
    page_no = len(objects) + 1
    objects.append(None)
    image_no = len(objects) + 1
    objects.append(stream("/Type /XObject /Subtype /Image /Width 400 /Height 300 /ColorSpace "
                          "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg))
    content_no = len(objects) + 1
    objects.append(stream("", content.encode()))
    objects[page_no - 1] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources "
                            "<< /Font %s /XObject << /Im %d 0 R >> >> /Contents %d 0 R >>"
                            % (fonts, image_no, content_no))
    kids.append("%d 0 R" % page_no)
objects[1] = "<< /Type /Pages /Kids [%s] /Count 100 >>" % " ".join(kids)
out = bytearray(b"%PDF-1.7\n")
offsets = []
for i, o in enumerate(objects):
    offsets.append(len(out))
    body = o if isinstance(o, bytes) else o.encode()
    out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for off in offsets:
    out += b"%010d 00000 n \n" % off
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[2], "wb").write(out)
PY
for run in 1 2 3; do
  time_line "vector device" "$dir/tests/engine_vector_bench" "$work/doc.pdf"
  time_line "mutool svg   " mutool draw -q -F svg -o "$work/page%d.svg" "$work/doc.pdf"
done
