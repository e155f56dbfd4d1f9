#!/usr/bin/env python3
"""Checks an F4F presentation laid out as one file (the movie box, then each
fragment at its base offset) without the library: the fragments' box order,
every "afra" entry against the hint sample it indexes, and every "abst"
bootstrap box field by field against the fragments seen so far.

Usage: check_f4f.py FILE
Prints one line per failed check, then "N passed, N failed"; exits 1 on any
failure."""

import struct
import sys


class Failures:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, message):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL: " + message)
        return ok


def boxes(data, start, end):
    """(type, box start, body start, box end) of the boxes in [start, end)."""
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            raise ValueError("box %r at %d has a bad size %d" % (kind, at, size))
        yield kind.decode("latin-1"), at, at + header, at + size
        at += size
    if at != end:
        raise ValueError("%d stray bytes at %d" % (end - at, at))


def children(data, body, end):
    return list(boxes(data, body, end))


def find(kids, kind):
    return [k for k in kids if k[0] == kind]


def tracks_of(data, moov):
    """track ID -> (handler type, media timescale)."""
    out = {}
    for _, _, tb, te in find(children(data, moov[2], moov[3]), "trak"):
        kids = children(data, tb, te)
        tkhd = find(kids, "tkhd")[0]
        version = data[tkhd[2]]
        track_id = struct.unpack(">I", data[tkhd[2] + (20 if version else 12):][:4])[0]
        mdia = find(kids, "mdia")[0]
        mkids = children(data, mdia[2], mdia[3])
        mdhd = find(mkids, "mdhd")[0]
        mversion = data[mdhd[2]]
        timescale = struct.unpack(">I", data[mdhd[2] + (20 if mversion else 12):][:4])[0]
        hdlr = find(mkids, "hdlr")[0]
        handler = data[hdlr[2] + 8:hdlr[2] + 12].decode("latin-1")
        out[track_id] = (handler, timescale)
    return out


def samples_of(data, moof, ends):
    """track ID -> [(decode time, file position, size)] of one moof; `ends`
    carries each track's decode time over from fragment to fragment."""
    out = {}
    for _, _, fb, fe in find(children(data, moof[2], moof[3]), "traf"):
        kids = children(data, fb, fe)
        tfhd = find(kids, "tfhd")[0]
        flags = struct.unpack(">I", data[tfhd[2]:tfhd[2] + 4])[0] & 0xFFFFFF
        track_id = struct.unpack(">I", data[tfhd[2] + 4:tfhd[2] + 8])[0]
        at = tfhd[2] + 8
        base = moof[1]
        if flags & 0x1:
            base = struct.unpack(">Q", data[at:at + 8])[0]
            at += 8
        if flags & 0x2:
            at += 4
        default_duration = default_size = None
        if flags & 0x8:
            default_duration = struct.unpack(">I", data[at:at + 4])[0]
            at += 4
        if flags & 0x10:
            default_size = struct.unpack(">I", data[at:at + 4])[0]
        time = ends.get(track_id, 0)
        for _, _, rb, _ in find(kids, "trun"):
            rflags = struct.unpack(">I", data[rb:rb + 4])[0] & 0xFFFFFF
            count = struct.unpack(">I", data[rb + 4:rb + 8])[0]
            p = rb + 8
            position = base
            if rflags & 0x1:
                position = base + struct.unpack(">i", data[p:p + 4])[0]
                p += 4
            if rflags & 0x4:
                p += 4
            for _ in range(count):
                duration, size = default_duration, default_size
                if rflags & 0x100:
                    duration = struct.unpack(">I", data[p:p + 4])[0]
                    p += 4
                if rflags & 0x200:
                    size = struct.unpack(">I", data[p:p + 4])[0]
                    p += 4
                if rflags & 0x400:
                    p += 4
                if rflags & 0x800:
                    p += 4
                out.setdefault(track_id, []).append((time, position, size))
                position += size
                time += duration
        ends[track_id] = time
    return out


def cstring(data, at):
    end = data.index(b"\0", at)
    return data[at:end], end + 1


def check_afra(f, data, afra, hint_samples, hint_timescale, number):
    body = afra[2]
    f.check(data[body:body + 4] == b"\0\0\0\0", "fragment %d: afra version and flags" % number)
    flags = data[body + 4]
    long_ids, long_offsets, global_entries = flags & 0x80, flags & 0x40, flags & 0x20
    timescale, count = struct.unpack(">II", data[body + 5:body + 13])
    f.check(timescale == hint_timescale,
            "fragment %d: afra timescale %d, hint track %d" % (number, timescale, hint_timescale))
    entry = 16 if long_offsets else 12
    size = 21 + count * entry
    if global_entries:
        gcount = struct.unpack(">I", data[afra[1] + size:afra[1] + size + 4])[0]
        size += 4 + gcount * ((8 if long_ids else 4) + (16 if long_offsets else 8) + 8)
    f.check(afra[1] + size == afra[3], "fragment %d: afra size matches its entries" % number)
    by_position = {position: (time, size) for time, position, size in hint_samples}
    p = body + 13
    for i in range(count):
        time = struct.unpack(">Q", data[p:p + 8])[0]
        if long_offsets:
            offset = struct.unpack(">Q", data[p + 8:p + 16])[0]
        else:
            offset = struct.unpack(">I", data[p + 8:p + 12])[0]
        p += entry
        target = afra[1] + offset
        hit = by_position.get(target)
        if not f.check(hit is not None,
                       "fragment %d: afra entry %d points at %d, not at a hint sample"
                       % (number, i, target)):
            continue
        f.check(hit[0] == time, "fragment %d: afra entry %d time %d, sample's %d"
                % (number, i, time, hit[0]))
        # The indexed packet is a video key frame.
        f.check(data[target] == 9 and data[target + 11] >> 4 == 1,
                "fragment %d: afra entry %d indexes no video key frame" % (number, i))


def check_abst(f, data, abst, number, starts, durations, last):
    """`last`: the final fragment, whose end only the writer's caller knows."""
    at = abst[2]
    end = abst[3]
    f.check(data[at:at + 4] == b"\0\0\0\0", "fragment %d: abst version and flags" % number)
    at += 4
    version, bits, timescale, current, smpte = struct.unpack(">IBIQQ", data[at:at + 25])
    at += 25
    f.check(bits & 0x0F == 0, "fragment %d: abst reserved bits" % number)
    _, at = cstring(data, at)  # movie identifier
    for _ in range(data[at]):  # server entries
        _, at = cstring(data, at + 1)
    at += 1
    for _ in range(data[at]):  # quality entries
        _, at = cstring(data, at + 1)
    at += 1
    _, at = cstring(data, at)  # DRM data
    _, at = cstring(data, at)  # metadata
    segment_tables = data[at]
    at += 1
    fragments_listed = 0
    for _ in range(segment_tables):
        kind, start, body, box_end = next(boxes(data, at, end))
        f.check(kind == "asrt", "fragment %d: segment run table is %r" % (number, kind))
        q = body + 4
        for _ in range(data[q]):
            _, q = cstring(data, q + 1)
        q += 1
        entries = struct.unpack(">I", data[q:q + 4])[0]
        q += 4
        for _ in range(entries):
            first_segment, per_segment = struct.unpack(">II", data[q:q + 8])
            q += 8
            fragments_listed += per_segment
        f.check(q == box_end, "fragment %d: asrt size" % number)
        at = box_end
    f.check(fragments_listed == number,
            "fragment %d: the segment runs list %d fragments" % (number, fragments_listed))
    fragment_tables = data[at]
    at += 1
    for _ in range(fragment_tables):
        kind, start, body, box_end = next(boxes(data, at, end))
        f.check(kind == "afrt", "fragment %d: fragment run table is %r" % (number, kind))
        q = body + 4
        afrt_timescale = struct.unpack(">I", data[q:q + 4])[0]
        q += 4
        f.check(afrt_timescale == timescale, "fragment %d: afrt timescale" % number)
        for _ in range(data[q]):
            _, q = cstring(data, q + 1)
        q += 1
        entries = struct.unpack(">I", data[q:q + 4])[0]
        q += 4
        f.check(entries == number, "fragment %d: afrt has %d entries" % (number, entries))
        for i in range(entries):
            first, stamp, duration = struct.unpack(">IQI", data[q:q + 16])
            q += 16
            if duration == 0:
                q += 1
            f.check(first == i + 1, "fragment %d: afrt entry %d numbers %d" % (number, i, first))
            if i < len(starts) and not (last and i == entries - 1):
                f.check(stamp == starts[i], "fragment %d: afrt entry %d starts at %d, not %d"
                        % (number, i, stamp, starts[i]))
                f.check(duration == durations[i], "fragment %d: afrt entry %d lasts %d, not %d"
                        % (number, i, duration, durations[i]))
        f.check(q == box_end, "fragment %d: afrt size" % number)
        at = box_end
    f.check(at == end, "fragment %d: abst fields fill the box" % number)
    f.check(last or current == starts[number - 1] + durations[number - 1],
            "fragment %d: abst current media time %d" % (number, current))


def main():
    data = open(sys.argv[1], "rb").read()
    f = Failures()
    top = list(boxes(data, 0, len(data)))
    f.check(top and top[0][0] == "moov", "the file starts with its movie box")
    moov = top[0]
    tracks = tracks_of(data, moov)
    hints = [t for t, (h, _) in tracks.items() if h == "hint"]
    if not f.check(len(hints) == 1, "one hint track, found %d" % len(hints)):
        return 1
    hint, hint_timescale = hints[0], tracks[hints[0]][1]

    # Group the top-level boxes into fragments.
    groups = []
    for box in top[1:]:
        if box[0] == "afra":
            groups.append({"afra": box})
        elif f.check(groups and box[0] in ("abst", "moof", "mdat") and box[0] not in groups[-1],
                     "box %s at %d out of order" % (box[0], box[1])):
            groups[-1][box[0]] = box
    ends = {}
    starts, durations = [], []
    per_fragment = []
    for group in groups:
        if "moof" not in group:
            per_fragment.append([])
            continue
        f.check("mdat" in group, "fragment at %d has its mdat" % group["afra"][1])
        samples = samples_of(data, group["moof"], ends).get(hint, [])
        mdat = group["mdat"]
        f.check(all(mdat[2] <= p and p + s <= mdat[3] for _, p, s in samples),
                "fragment at %d: hint samples lie in its mdat" % group["afra"][1])
        per_fragment.append(samples)
    for samples in per_fragment:
        starts.append(samples[0][0] if samples else (starts[-1] + durations[-1] if starts else 0))
    for i, start in enumerate(starts):
        following = starts[i + 1] if i + 1 < len(starts) else ends.get(hint, start)
        durations.append(following - start)
    for number, (group, samples) in enumerate(zip(groups, per_fragment), start=1):
        check_afra(f, data, group["afra"], samples, hint_timescale, number)
        if "abst" in group:
            check_abst(f, data, group["abst"], number, starts, durations, number == len(groups))
    print("%d fragments, %d afra entries checked" % (len(groups), sum(
        struct.unpack(">I", data[g["afra"][2] + 9:g["afra"][2] + 13])[0] for g in groups)))
    print("%d passed, %d failed" % (f.passed, f.failed))
    return 1 if f.failed else 0


if __name__ == "__main__":
    sys.exit(main())
