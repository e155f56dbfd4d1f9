#!/usr/bin/env python3
"""Wraps the ABC of a movie haxe wrote into a movie of 80 by 80 pixels whose
own class is CLASS, so the class starts without haxe's runtime.

usage: asset_movie.py HAXE_MOVIE CLASS OUTPUT.swf
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../codeblocks/tools"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/build"))
import abc_embed  # noqa: E402


def tag(code, body):
    if len(body) < 63:
        return struct.pack("<H", (code << 6) | len(body)) + body
    return struct.pack("<HI", (code << 6) | 63, len(body)) + body


def main():
    source, name, output = sys.argv[1:4]
    with open(source, "rb") as f:
        abc = abc_embed.abc_blocks(abc_embed.movie_body(f.read()))[0]
    tags = (tag(69, struct.pack("<I", 8))  # FileAttributes: ActionScript 3
            + tag(82, struct.pack("<I", 1) + b"\0" + abc)  # DoABC, lazy
            + tag(76, struct.pack("<HH", 1, 0) + name.encode() + b"\0")  # SymbolClass 0
            + tag(1, b"") + tag(0, b""))
    # Frame rectangle 0..1600 twips both ways, 12 bits a field.
    bits, value = 5 + 4 * 12, 12
    for field in (0, 1600, 0, 1600):
        value = (value << 12) | field
    value <<= (8 - bits % 8) % 8
    body = value.to_bytes((bits + 7) // 8, "big") + struct.pack("<HH", 12 << 8, 1) + tags
    movie = b"FWS" + bytes([10]) + struct.pack("<I", 8 + len(body)) + body
    with open(output + ".tmp", "wb") as f:
        f.write(movie)
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
