#!/usr/bin/env python3
"""Writes the ABC block of a movie the compiler wrote as a file of its own:
the developer test movie's "abc.abc".

usage: abc_extract.py MOVIE OUTPUT.abc
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../codeblocks/tools"))
from abc_embed import abc_blocks, movie_body  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as movie:
        blocks = abc_blocks(movie_body(movie.read()))
    if len(blocks) != 1:
        sys.exit("expected one ABC block, found %d" % len(blocks))
    with open(sys.argv[2], "wb") as out:
        out.write(blocks[0])


if __name__ == "__main__":
    main()
