#!/usr/bin/env python3
"""Assembles the blend-mode kernels into the shader byte code players load
for blend shaders, and emits each as a C++ array.

usage: pbj_assemble.py OUTPUT.inc KERNEL.pbasm...

Kernel source, one statement a line, ";" starts a comment:
  kernel NAME               the kernel's name (and the array's: kNAME)
  meta KEY "TEXT"           a text entry of the kernel's description
  texture NAME              an image input of four channels, in order
  out float4 NAME           the result
  param float NAME          a number the movie may set, read as NAME.x
  reg NAME...               temporaries, four numbers each
  include FILE              the statements of FILE, beside this one
  set DST.C, NUMBER         one component from a constant
  sample DST, TEXTURE, COORD
  OP DST[.MASK], SRC[.SWIZZLE]   DST = DST OP SRC (binary ops) or OP(SRC)
The pixel's coordinate is _OutCoord (its first register, x and y).
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "../../../../scripts/build"))
from cpp_array import write_arrays  # noqa: E402

BINARY = {"add": 0x01, "sub": 0x02, "mul": 0x03, "div": 0x05, "min": 0x09, "max": 0x0A}
UNARY = {"rcp": 0x04, "sqrt": 0x16, "abs": 0x18, "floor": 0x1A, "mov": 0x1D}
OP_SAMPLE_NEAREST = 0x30
OP_LOAD = 0x32
OP_KERNEL_META = 0xA0
OP_PARAMETER = 0xA1
OP_TEXTURE = 0xA3
OP_NAME = 0xA4
OP_VERSION = 0xA5
TYPE_FLOAT, TYPE_FLOAT2, TYPE_FLOAT4, TYPE_STRING = 0x01, 0x02, 0x04, 0x0C
QUALIFIER_IN, QUALIFIER_OUT = 1, 2
COMPONENTS = {"x": 0, "y": 1, "z": 2, "w": 3, "r": 0, "g": 1, "b": 2, "a": 3}


class AsmError(Exception):
    pass


def cstring(text):
    data = text.encode("utf-8")
    if b"\0" in data:
        raise AsmError("NUL in %r" % text)
    return data + b"\0"


class Kernel:
    def __init__(self):
        self.name = None
        self.header = bytearray()
        self.code = bytearray()
        self.registers = {"_OutCoord": 0}
        self.textures = {}
        self.header_params = bytearray()
        self.meta = bytearray()
        self.params = bytearray()

    def register(self, name):
        if name not in self.registers:
            raise AsmError("unknown register %r" % name)
        return self.registers[name]

    def declare(self, name):
        if name in self.registers or name in self.textures:
            raise AsmError("%r declared twice" % name)
        self.registers[name] = len(self.registers)
        return self.registers[name]

    def operand(self, text):
        name, _, comps = text.strip().partition(".")
        reg = self.register(name)
        if not comps:
            comps = "xyzw"
        if len(comps) > 4 or any(c not in COMPONENTS for c in comps):
            raise AsmError("bad components in %r" % text)
        return reg, [COMPONENTS[c] for c in comps]

    def destination(self, text):
        reg, comps = self.operand(text)
        if comps != sorted(set(comps)):
            raise AsmError("destination components out of order: %r" % text)
        mask = 0
        for c in comps:
            mask |= 8 >> c
        return reg, comps, mask

    def instruction(self, op, dst_text, src_text):
        dst, dst_comps, mask = self.destination(dst_text)
        src_name = src_text.strip()
        if "." not in src_name:
            src_name += "." + "".join("xyzw"[c] for c in dst_comps)
        src, src_comps = self.operand(src_name)
        if len(src_comps) != len(dst_comps):
            raise AsmError("%s: %d components into %d" % (src_text, len(src_comps), len(dst_comps)))
        swizzle = 0
        for i, c in enumerate(src_comps):
            swizzle |= c << (6 - 2 * i)
        self.code += struct.pack("<BHBHBB", op, dst, (mask << 4) | (len(src_comps) - 1), src,
                                 swizzle, 0)

    def statement(self, words, rest, path):
        keyword = words[0]
        if keyword == "kernel":
            self.name = words[1]
        elif keyword == "meta":
            key, text = rest.split(None, 1)
            if not (text.startswith('"') and text.endswith('"')):
                raise AsmError("meta text must be quoted")
            self.meta += bytes([OP_KERNEL_META, TYPE_STRING]) + cstring(key) + cstring(text[1:-1])
        elif keyword == "texture":
            index = len(self.textures)
            self.textures[words[1]] = index
            self.header_params += bytes([OP_TEXTURE, index, 4]) + cstring(words[1])
        elif keyword == "out":
            if words[1] != "float4":
                raise AsmError("the result is a float4")
            reg = self.declare(words[2])
            self.header_params += struct.pack("<BBBHB", OP_PARAMETER, QUALIFIER_OUT, TYPE_FLOAT4,
                                              reg, 0xF) + cstring(words[2])
        elif keyword == "param":
            if words[1] != "float":
                raise AsmError("parameters are floats")
            reg = self.declare(words[2])
            self.params += struct.pack("<BBBHB", OP_PARAMETER, QUALIFIER_IN, TYPE_FLOAT, reg,
                                       0x8) + cstring(words[2])
        elif keyword == "reg":
            for name in words[1:]:
                self.declare(name)
        elif keyword == "include":
            self.source(os.path.join(os.path.dirname(path), words[1]))
        elif keyword == "set":
            dst_text, value = [part.strip() for part in rest.split(",")]
            dst, comps, mask = self.destination(dst_text)
            if len(comps) != 1:
                raise AsmError("set writes one component")
            self.code += struct.pack("<BHB", OP_LOAD, dst, mask << 4) + struct.pack(">f",
                                                                                    float(value))
        elif keyword == "sample":
            dst_text, texture, coord = [part.strip() for part in rest.split(",")]
            if texture not in self.textures:
                raise AsmError("unknown texture %r" % texture)
            dst, _, mask = self.destination(dst_text)
            src, _ = self.operand(coord + ".xy")
            self.code += struct.pack("<BHBHBB", OP_SAMPLE_NEAREST, dst, (mask << 4) | 1, src,
                                     0x10, self.textures[texture])
        elif keyword in BINARY or keyword in UNARY:
            dst_text, src_text = rest.split(",")
            self.instruction(BINARY.get(keyword, UNARY.get(keyword)), dst_text, src_text)
        else:
            raise AsmError("unknown statement %r" % keyword)

    def source(self, path):
        with open(path) as f:
            for number, line in enumerate(f, 1):
                line = line.split(";", 1)[0].strip()
                if not line:
                    continue
                words = re.split(r"[\s,]+", line)
                rest = line[len(words[0]):].strip()
                try:
                    self.statement(words, rest, path)
                except (AsmError, ValueError, IndexError) as error:
                    raise AsmError("%s:%d: %s" % (path, number, error))

    def assemble(self):
        if not self.name:
            raise AsmError("kernel without a name")
        name = self.name.encode("utf-8")
        out = struct.pack("<BI", OP_VERSION, 1) + struct.pack("<BH", OP_NAME, len(name)) + name
        coord = struct.pack("<BBBHB", OP_PARAMETER, QUALIFIER_IN, TYPE_FLOAT2, 0, 0xC)
        out += self.meta + coord + cstring("_OutCoord") + self.header_params + self.params
        return bytes(out + self.code)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    output = sys.argv[1]
    arrays = []
    try:
        for path in sys.argv[2:]:
            kernel = Kernel()
            kernel.source(path)
            arrays.append(("k" + kernel.name, kernel.assemble()))
    except AsmError as error:
        sys.exit(str(error))
    write_arrays(output, "the blend-mode kernels", arrays)


if __name__ == "__main__":
    main()
