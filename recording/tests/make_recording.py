#!/usr/bin/env python3
"""Makes what ffmpeg cannot: pacingTick and other control messages inside a
recording, and the "indexstream.flv" and "ftstage" companion files.

  ticks  IN OUT [--every MS] [--pacing-offset MS] [--jump AT:SHIFT]...
               [--bunch AT:COUNT]... [--machine-info] [--until MS]
  index  OUT --stream NAME --id ID --publisher N --added MS [--removed MS]
               [--audio START:STOP]... [--noise]
  stage  OUT --id ID --publisher N [--add MS] [--pause MS]... [--resume MS]...
               [--remove MS]

Times are milliseconds. A tick at clean time t has the publisher clock
t + pacing offset; a jump AT:SHIFT moves the recorder time of every tick at
t >= AT by SHIFT (shift the media with ffmpeg's setts to match).
"""
import argparse
import struct
import sys


# --- AMF0 -----------------------------------------------------------------
class Obj(dict):
    pass


class Arr(list):
    pass


def amf(value):
    if value is None:
        return b"\x05"
    if isinstance(value, bool):
        return b"\x01" + (b"\x01" if value else b"\x00")
    if isinstance(value, (int, float)):
        return b"\x00" + struct.pack(">d", float(value))
    if isinstance(value, str):
        data = value.encode()
        return b"\x02" + struct.pack(">H", len(data)) + data
    if isinstance(value, Arr):
        return b"\x0a" + struct.pack(">I", len(value)) + b"".join(amf(v) for v in value)
    if isinstance(value, dict):
        body = b""
        for key, item in value.items():
            k = key.encode()
            body += struct.pack(">H", len(k)) + k + amf(item)
        return b"\x03" + body + b"\x00\x00\x09"
    raise TypeError(value)


def message(name, *values):
    return amf(name) + b"".join(amf(v) for v in values)


# --- FLV ------------------------------------------------------------------
FLV_HEADER = b"FLV\x01\x05\x00\x00\x00\x09"


def read_flv(path):
    data = open(path, "rb").read()
    if data[:3] != b"FLV":
        sys.exit(path + ": not FLV")
    offset = struct.unpack(">I", data[5:9])[0] + 4
    tags = []
    while offset + 11 <= len(data):
        kind = data[offset]
        size = int.from_bytes(data[offset + 1:offset + 4], "big")
        time = int.from_bytes(data[offset + 4:offset + 7], "big") | (data[offset + 7] << 24)
        if time >= 1 << 31:
            time -= 1 << 32
        payload = data[offset + 11:offset + 11 + size]
        if len(payload) < size:
            break
        tags.append((kind, time, payload))
        offset += 11 + size + 4
    return data[:9], tags


def write_flv(path, tags, header=FLV_HEADER):
    out = bytearray(header + b"\x00\x00\x00\x00")
    for kind, time, payload in tags:
        t = time & 0xFFFFFFFF
        out += bytes([kind]) + len(payload).to_bytes(3, "big")
        out += (t & 0xFFFFFF).to_bytes(3, "big") + bytes([t >> 24]) + b"\x00\x00\x00"
        out += payload + struct.pack(">I", 11 + len(payload))
    with open(path, "wb") as f:
        f.write(out)


def script(time, name, *values):
    return (18, time, message(name, *values))


# --- commands -------------------------------------------------------------
def pair(text):
    a, b = text.split(":")
    return int(a), int(b)


def cmd_ticks(args):
    header, tags = read_flv(args.input)
    jumps = sorted(args.jump)
    # Ticks run to the end of the media on the clean clock.
    last = max((t for _, t, _ in tags), default=0) - sum(shift for _, shift in jumps)
    end = args.until if args.until is not None else last
    bunches = dict(args.bunch)

    def recorder_time(t):
        return t + sum(shift for at, shift in jumps if t >= at)

    ticks = []
    for t in range(0, end + 1, args.every):
        count = bunches.get(t, 1)
        for _ in range(count):
            ticks.append(script(recorder_time(t), "pacingTick", t + args.pacing_offset))
    out = []
    if args.machine_info:
        out.append(script(0, "publisherMachineInfo", Obj(os="Linux", cpu=4.0, fast=True)))
    i = 0
    for tag in tags:
        # A tick goes before the first tag at or after its time.
        while i < len(ticks) and ticks[i][1] <= tag[1]:
            out.append(ticks[i])
            i += 1
        out.append(tag)
    out.extend(ticks[i:])
    write_flv(args.output, out, header)


def play_event(time, event, *values, name=None):
    first = Obj(time=float(time))
    if name is not None:
        first = Obj(name=name, time=float(time))
    return script(time, "playEvent", first, event, *values)


def cmd_index(args):
    entry = Obj(streamName=args.stream, streamId=args.id, streamPublisherID=float(args.publisher))
    events = []
    if args.noise:
        # What the analysis must pass over: another stream, a malformed event.
        events.append(play_event(0, "streamAdded", Arr([Obj(streamName="/other", streamId="X",
                                                            streamPublisherID=1.0)])))
        events.append(play_event(1, "streamAdded", "not an array"))
        # An event whose AMF is cut short inside a value.
        cut = script(2, "playEvent", Obj(time=2.0), "streamAdded", Arr([entry]))
        events.append((cut[0], cut[1], cut[2][:-12]))
    events.append(play_event(args.added, "streamAdded", Arr([entry])))
    if args.noise:
        events.append(play_event(args.added, "playStream", "no list", name="VoipId_Mainstream"))
    for start, stop in args.audio:
        events.append(play_event(start, "playStream", Arr([args.id]), name="VoipId_Mainstream"))
        events.append(play_event(stop, "stopStream", Arr([args.id]), name="VoipId_Mainstream"))
    if args.removed is not None:
        events.append(play_event(args.removed, "streamRemoved", Arr([entry])))
    # Kept in the order given: an event may follow "streamAdded" in the file
    # and still carry an earlier time.
    write_flv(args.output, events)


def cmd_stage(args):
    events = []
    if args.add is not None:
        events.append(play_event(args.add, "addVideo", float(args.publisher), args.id))
    for t in args.pause:
        events.append(play_event(t, "updateVideoPauseStatus", float(args.publisher), True))
    for t in args.resume:
        events.append(play_event(t, "updateVideoPauseStatus", float(args.publisher), False))
    if args.remove is not None:
        events.append(play_event(args.remove, "removeVideo", float(args.publisher)))
    events.sort(key=lambda tag: tag[1])
    write_flv(args.output, events)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("ticks")
    p.add_argument("input")
    p.add_argument("output")
    p.add_argument("--every", type=int, default=1000)
    p.add_argument("--pacing-offset", type=int, default=0)
    p.add_argument("--jump", type=pair, action="append", default=[])
    p.add_argument("--bunch", type=pair, action="append", default=[])
    p.add_argument("--machine-info", action="store_true")
    p.add_argument("--until", type=int)
    p.set_defaults(run=cmd_ticks)
    p = sub.add_parser("index")
    p.add_argument("output")
    p.add_argument("--stream", required=True)
    p.add_argument("--id", required=True)
    p.add_argument("--publisher", type=int, required=True)
    p.add_argument("--added", type=int, required=True)
    p.add_argument("--removed", type=int)
    p.add_argument("--audio", type=pair, action="append", default=[])
    p.add_argument("--noise", action="store_true")
    p.set_defaults(run=cmd_index)
    p = sub.add_parser("stage")
    p.add_argument("output")
    p.add_argument("--id", required=True)
    p.add_argument("--publisher", type=int, required=True)
    p.add_argument("--add", type=int)
    p.add_argument("--pause", type=int, action="append", default=[])
    p.add_argument("--resume", type=int, action="append", default=[])
    p.add_argument("--remove", type=int)
    p.set_defaults(run=cmd_stage)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
