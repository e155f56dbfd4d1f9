#!/usr/bin/env python3
"""Assembles an ActionScript 2 listing into SWF action records and emits them
as a C++ array.

usage: as2_assemble.py LISTING SYMBOL OUTPUT.inc

Listing, one statement a line, ";" starts a comment:
  pool "TEXT"...              the constant pool; must come first
  NAME:                       a label
  Push VALUE...               "text" (from the pool when it is there), an
                              integer, null, undefined, true or false
  If LABEL / Jump LABEL       branches
  GetURL2 FLAGS
  function NAME (A, B) {      a function; its body runs to the matching "}"
  }
  MNEMONIC                    any action without operands (see SIMPLE)
The block ends with the end-of-actions byte.
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/build"))
from cpp_array import write_arrays  # noqa: E402

SIMPLE = {
    "End": 0x00, "Not": 0x12, "Pop": 0x17, "GetVariable": 0x1C, "SetVariable": 0x1D,
    "Trace": 0x26, "CallFunction": 0x3D, "DefineLocal": 0x3C, "Return": 0x3E, "NewObject": 0x40,
    "Add2": 0x47, "Less2": 0x48, "Equals2": 0x49, "GetMember": 0x4E, "SetMember": 0x4F,
    "Increment": 0x50, "CallMethod": 0x52, "NewMethod": 0x53, "StrictEquals": 0x66,
}
CONSTANT_POOL, PUSH, JUMP, GET_URL2, DEFINE_FUNCTION, IF = 0x88, 0x96, 0x99, 0x9A, 0x9B, 0x9D
TOKEN = re.compile(r'"((?:[^"\\]|\\.)*)"|(\S+)')


class AsmError(Exception):
    pass


def record(code, payload=b""):
    if code < 0x80:
        return bytes([code])
    if len(payload) > 0xFFFF:
        raise AsmError("record longer than 65535 bytes")
    return struct.pack("<BH", code, len(payload)) + payload


def cstring(text):
    data = text.encode("utf-8")
    if b"\0" in data:
        raise AsmError("NUL in a string")
    return data + b"\0"


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


class Assembler:
    def __init__(self):
        self.pool = []
        # Items: ("bytes", data) | ("branch", code, label) | ("label", name)
        #        | ("function", name, params, items)
        self.stack = [[]]
        self.headers = []

    @property
    def items(self):
        return self.stack[-1]

    def push(self, tokens):
        payload = bytearray()
        for quoted, bare in tokens:
            if quoted is not None:
                text = unescape(quoted)
                if text in self.pool:
                    index = self.pool.index(text)
                    payload += bytes([8, index]) if index < 256 else struct.pack("<BH", 9, index)
                else:
                    payload += bytes([0]) + cstring(text)
            elif bare == "null":
                payload += bytes([2])
            elif bare == "undefined":
                payload += bytes([3])
            elif bare in ("true", "false"):
                payload += bytes([5, bare == "true"])
            else:
                payload += struct.pack("<Bi", 7, int(bare, 0))
        return record(PUSH, bytes(payload))

    def line(self, line):
        if line.endswith(":") and re.fullmatch(r"[A-Za-z_]\w*:", line):
            self.items.append(("label", line[:-1]))
            return
        word, _, rest = line.partition(" ")
        tokens = [(m.group(1), m.group(2)) for m in TOKEN.finditer(rest)]
        if word == "pool":
            if self.pool or any(self.stack[0]):
                raise AsmError("the pool comes first, once")
            if any(q is None for q, _ in tokens):
                raise AsmError("the pool holds quoted texts only")
            self.pool = [unescape(q) for q, _ in tokens]
            payload = struct.pack("<H", len(self.pool)) + b"".join(cstring(s) for s in self.pool)
            self.items.append(("bytes", record(CONSTANT_POOL, payload)))
        elif word == "Push":
            self.items.append(("bytes", self.push(tokens)))
        elif word in ("If", "Jump"):
            self.items.append(("branch", IF if word == "If" else JUMP, rest.strip()))
        elif word == "GetURL2":
            self.items.append(("bytes", record(GET_URL2, bytes([int(rest, 0)]))))
        elif word == "function":
            match = re.fullmatch(r'function\s+("?)(\w*)\1\s*\(([^)]*)\)\s*\{', line)
            if not match:
                raise AsmError("function NAME (PARAMS) {")
            params = [p.strip() for p in match.group(3).split(",") if p.strip()]
            body = []
            self.items.append(("function", match.group(2), params, body))
            self.stack.append(body)
        elif word == "}":
            if len(self.stack) == 1:
                raise AsmError("} without a function")
            self.stack.pop()
        elif word in SIMPLE and not rest.strip():
            self.items.append(("bytes", record(SIMPLE[word])))
        else:
            raise AsmError("unknown statement %r" % line)

    def layout(self, items, pos, labels):
        """Gives each label its address; returns the position after items."""
        for item in items:
            if item[0] == "bytes":
                pos += len(item[1])
            elif item[0] == "branch":
                pos += 5
            elif item[0] == "label":
                if item[1] in labels:
                    raise AsmError("label %s defined twice" % item[1])
                labels[item[1]] = pos
            else:
                pos += len(self.function_header(item, 0))
                pos = self.layout(item[3], pos, labels)
        return pos

    def function_header(self, item, body_size):
        _, name, params, _ = item
        payload = cstring(name) + struct.pack("<H", len(params))
        payload += b"".join(cstring(p) for p in params) + struct.pack("<H", body_size)
        return record(DEFINE_FUNCTION, payload)

    def emit(self, items, out, labels):
        for item in items:
            if item[0] == "bytes":
                out += item[1]
            elif item[0] == "branch":
                if item[2] not in labels:
                    raise AsmError("unknown label %s" % item[2])
                offset = labels[item[2]] - (len(out) + 5)
                out += struct.pack("<BHh", item[1], 2, offset)
            elif item[0] == "function":
                header_at = len(out)
                out += self.function_header(item, 0)
                start = len(out)
                self.emit(item[3], out, labels)
                size = len(out) - start
                if size > 0xFFFF:
                    raise AsmError("function body longer than 65535 bytes")
                out[header_at:start] = self.function_header(item, size)

    def assemble(self, path):
        with open(path) as f:
            for number, raw in enumerate(f, 1):
                line = self.strip_comment(raw)
                if not line:
                    continue
                try:
                    self.line(line)
                except (AsmError, ValueError) as error:
                    raise AsmError("%s:%d: %s" % (path, number, error))
        if len(self.stack) != 1:
            raise AsmError("%s: function not closed" % path)
        self.items.append(("bytes", record(SIMPLE["End"])))
        labels = {}
        self.layout(self.items, 0, labels)
        out = bytearray()
        self.emit(self.items, out, labels)
        return bytes(out)

    @staticmethod
    def strip_comment(raw):
        in_string = False
        for i, c in enumerate(raw):
            if c == '"' and (i == 0 or raw[i - 1] != "\\"):
                in_string = not in_string
            elif c == ";" and not in_string:
                return raw[:i].strip()
        return raw.strip()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    listing, symbol, output = sys.argv[1:]
    try:
        data = Assembler().assemble(listing)
    except AsmError as error:
        sys.exit(str(error))
    write_arrays(output, os.path.basename(listing), [(symbol, data)])


if __name__ == "__main__":
    main()
