#!/usr/bin/env python3
# Makes the seed corpus of tagscribe_fuzz (committed; run again only to
# change it): FLV files whose script tags hold every AMF0 value kind.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")


def key(s):
    return struct.pack(">H", len(s)) + s


def string(s):
    return b"\x02" + key(s)


def number(d):
    return b"\x00" + struct.pack(">d", d)


END = b"\x00\x00\x09"


def tag(kind, time, payload):
    head = bytes([kind]) + struct.pack(">I", len(payload))[1:] + struct.pack(">I", time)[1:]
    head += bytes([time >> 24]) + b"\x00\x00\x00"
    return head + payload + struct.pack(">I", len(payload) + 11)


def flv(*tags, flags=5):
    return b"FLV\x01" + bytes([flags]) + struct.pack(">II", 9, 0) + b"".join(tags)


metadata = (string(b"onMetaData") + b"\x08" + struct.pack(">I", 4) +
            key(b"duration") + number(3.158) + key(b"width") + number(320) +
            key(b"has space") + b"\x01\x01" + key(b"encoder") + string(b"x]]>y<&\"'") +
            key(b"when") + b"\x0b" + struct.pack(">d", 1.5e12) + b"\x00\x00" + END)
nested = (string(b"onCuePoint") + b"\x03" + key(b"list") + b"\x0a" + struct.pack(">I", 3) +
          number(1) + b"\x05" + b"\x06" + key(b"obj") + b"\x03" + key(b"a") + number(-0.5) + END +
          END + b"\x07\x00\x00" + b"\x10" + key(b"Cls") + key(b"k") + string(b"v") + END +
          b"\x0c" + struct.pack(">I", 3) + b"abc")
files = {
    "metadata": flv(tag(18, 0, metadata), tag(9, 40, b"\x17\x00"), tag(8, 40, b"\xaf\x01")),
    "nested": flv(tag(18, 7, nested), tag(20, 0x01000001, string(b"cmd") + number(2))),
    "cut": flv(tag(18, 0, metadata))[:-9],
    "broken": flv(tag(18, 0, string(b"m") + b"\x0e\x00"), flags=1),
}
os.makedirs(out, exist_ok=True)
for name, data in files.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
