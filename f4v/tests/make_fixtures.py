#!/usr/bin/env python3
"""Makes the media fixtures of the F4V tests in OUTDIR with ffmpeg.

plain.mp4 (H.264 + AAC), plain.f4v (the same through the f4v muxer),
frag.mp4 (fragmented), xmp.mp4 (plain.mp4 with a top-level XMP uuid box
appended) and, with --large, large.mp4: plain.mp4 rebuilt as a sparse file
over 4 GiB whose samples lie past 4 GiB, addressed through co64.
"""
import os
import struct
import subprocess
import sys

XMP_UUID = bytes.fromhex("BE7ACFCB97A942E89C71999491E3AFAC")
XMP_PACKET = b'<?xpacket begin=""?><x:xmpmeta xmlns:x="urn:meetrix:test-meta"/><?xpacket end="w"?>'
CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf"}


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def boxes(data, start=0, end=None):
    """Yields (type, start, size, header length) of the boxes in data[start:end]."""
    end = len(data) if end is None else end
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        yield kind, pos, size, header
        pos += size


def rebuild(data, start, end, shift):
    """The boxes of data[start:end] again, stco turned into co64 with shifted offsets."""
    out = b""
    for kind, pos, size, header in boxes(data, start, end):
        if kind in CONTAINERS:
            body = rebuild(data, pos + header, pos + size, shift)
            out += struct.pack(">I4s", 8 + len(body), kind) + body
        elif kind == b"stco":
            count = struct.unpack(">I", data[pos + 12:pos + 16])[0]
            offsets = struct.unpack(">%dI" % count, data[pos + 16:pos + 16 + 4 * count])
            body = data[pos + 8:pos + 12] + struct.pack(">I", count)
            body += b"".join(struct.pack(">Q", o + shift) for o in offsets)
            out += struct.pack(">I4s", 8 + len(body), b"co64") + body
        else:
            out += data[pos:pos + size]
    return out


def make_large(plain, path, hole=(1 << 32) + (64 << 20)):
    data = open(plain, "rb").read()
    top = {kind: (pos, size, header) for kind, pos, size, header in boxes(data)}
    ftyp_pos, ftyp_size, _ = top[b"ftyp"]
    mdat_pos, mdat_size, mdat_header = top[b"mdat"]
    moov_pos, moov_size, _ = top[b"moov"]
    payload = data[mdat_pos + mdat_header:mdat_pos + mdat_size]
    new_payload_at = ftyp_size + 16 + hole
    shift = new_payload_at - (mdat_pos + mdat_header)
    moov = rebuild(data, moov_pos, moov_pos + moov_size, shift)
    with open(path, "wb") as f:
        f.write(data[ftyp_pos:ftyp_pos + ftyp_size])
        f.write(struct.pack(">I4sQ", 1, b"mdat", 16 + hole + len(payload)))
        f.seek(new_payload_at)  # the hole stays sparse
        f.write(payload)
        f.write(moov)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    plain = os.path.join(out, "plain.mp4")
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
           "sine=frequency=440:sample_rate=44100", "-t", "1", "-c:v", "libx264", "-pix_fmt",
           "yuv420p", "-g", "12", "-c:a", "aac", plain)
    ffmpeg("-i", plain, "-c", "copy", "-f", "f4v", os.path.join(out, "plain.f4v"))
    ffmpeg("-i", plain, "-c", "copy", "-movflags", "frag_keyframe+empty_moov",
           os.path.join(out, "frag.mp4"))
    data = open(plain, "rb").read()
    with open(os.path.join(out, "xmp.mp4"), "wb") as f:
        f.write(data)
        f.write(struct.pack(">I4s", 24 + len(XMP_PACKET), b"uuid") + XMP_UUID + XMP_PACKET)
    if "--large" in sys.argv:
        make_large(plain, os.path.join(out, "large.mp4"))


if __name__ == "__main__":
    main()
