#!/usr/bin/env python3
"""Independent readers of pixfold's output files, for the tests.

  packed_files.py dbl FILE OUT.rgba   prints "width height colors" and writes
                                      the pixels as straight (not premultiplied)
                                      RGBA bytes
  packed_files.py msk FILE OUT.gray   inflates the mask, prints its length
  packed_files.py jpeg FILE           prints the component count of the frame
"""
import struct
import sys
import zlib


def read_dbl(path, out_path):
    data = open(path, "rb").read()
    if data[:4] != b"DBl\x02":
        sys.exit("bad signature")
    (rest,) = struct.unpack(">I", data[4:8])
    if rest != len(data) - 8:
        sys.exit("length field %d, file holds %d" % (rest, len(data) - 8))
    fmt, width, height, last = struct.unpack("<BHHB", data[8:14])
    if fmt != 3:
        sys.exit("bitmap format %d" % fmt)
    colors = last + 1
    body = zlib.decompress(data[14:])
    stride = (width + 3) // 4 * 4
    if len(body) != colors * 4 + stride * height:
        sys.exit("body is %d bytes" % len(body))
    palette = []
    for i in range(colors):
        r, g, b, a = body[4 * i : 4 * i + 4]
        if a not in (0, 255):
            # Undo the premultiplication (value * alpha) >> 8.
            r, g, b = (min(255, (v * 256 + 128) // a) for v in (r, g, b))
        palette.append(bytes((r, g, b, a)))
    out = bytearray()
    rows = body[colors * 4 :]
    for y in range(height):
        row = rows[y * stride : (y + 1) * stride]
        if any(row[width:]):
            sys.exit("row %d has non-zero padding" % y)
        for index in row[:width]:
            if index >= colors:
                sys.exit("index %d beyond %d colours" % (index, colors))
            out += palette[index]
    open(out_path, "wb").write(out)
    print(width, height, colors)


def read_msk(path, out_path):
    data = open(path, "rb").read()
    inflater = zlib.decompressobj()
    plain = inflater.decompress(data) + inflater.flush()
    if not inflater.eof or inflater.unused_data:
        sys.exit("not exactly one zlib stream")
    open(out_path, "wb").write(plain)
    print(len(plain))


def jpeg_components(path):
    data = open(path, "rb").read()
    at = 2
    while at + 4 <= len(data):
        if data[at] != 0xFF:
            sys.exit("lost marker sync")
        marker = data[at + 1]
        (length,) = struct.unpack(">H", data[at + 2 : at + 4])
        if marker in (0xC0, 0xC1, 0xC2):
            print(data[at + 9])
            return
        at += 2 + length
    sys.exit("no frame header")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "dbl":
        read_dbl(sys.argv[2], sys.argv[3])
    elif command == "msk":
        read_msk(sys.argv[2], sys.argv[3])
    elif command == "jpeg":
        jpeg_components(sys.argv[2])
    else:
        sys.exit("unknown command " + command)
