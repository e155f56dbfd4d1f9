#!/usr/bin/env python3
"""Takes the ABC body out of a movie the compiler wrote and emits it as a C++
array, so the transcoder carries the block as constant data.

usage: abc_embed.py MOVIE SYMBOL OUTPUT.inc
"""
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/build"))
from cpp_array import write_arrays  # noqa: E402

DO_ABC = 82
DO_ABC_PLAIN = 72


def movie_body(data):
    if len(data) < 8:
        raise ValueError("not a movie: shorter than its header")
    signature = data[:3]
    if signature == b"FWS":
        body = data[8:]
    elif signature == b"CWS":
        body = zlib.decompress(data[8:])
    else:
        raise ValueError("not a movie: signature %r" % signature)
    # Skip the frame rectangle (5-bit field width, four fields), rate and count.
    nbits = body[0] >> 3
    rect_bytes = (5 + 4 * nbits + 7) // 8
    return body[rect_bytes + 4:]


def abc_blocks(body):
    pos = 0
    blocks = []
    while pos + 2 <= len(body):
        code_length = int.from_bytes(body[pos:pos + 2], "little")
        pos += 2
        code, length = code_length >> 6, code_length & 0x3F
        if length == 0x3F:
            length = int.from_bytes(body[pos:pos + 4], "little")
            pos += 4
        if pos + length > len(body):
            raise ValueError("tag %d runs past the end of the movie" % code)
        payload = body[pos:pos + length]
        pos += length
        if code == DO_ABC:
            name_end = payload.index(b"\0", 4)
            blocks.append(payload[name_end + 1:])
        elif code == DO_ABC_PLAIN:
            blocks.append(payload)
        elif code == 0:
            break
    return blocks


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    movie, symbol, output = sys.argv[1:]
    with open(movie, "rb") as f:
        blocks = abc_blocks(movie_body(f.read()))
    if len(blocks) != 1:
        sys.exit("%s: expected one code block, found %d" % (movie, len(blocks)))
    abc = blocks[0]
    if abc[:4] != bytes([16, 0, 46, 0]):
        sys.exit("%s: code block is not ABC 46.16" % movie)
    write_arrays(output, os.path.basename(movie), [(symbol, abc)])


if __name__ == "__main__":
    main()
