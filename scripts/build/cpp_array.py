"""Writes byte blocks made at build time as C++ constant arrays."""
import os


def write_arrays(output, origin, arrays):
    """Writes [(symbol, bytes)] to output through a temporary file beside it."""
    lines = ["// Generated from %s; do not edit." % origin]
    for symbol, data in arrays:
        lines.append("inline constexpr unsigned char %s[%d] = {" % (symbol, len(data)))
        for i in range(0, len(data), 16):
            lines.append("    " + ", ".join(str(b) for b in data[i:i + 16]) + ",")
        lines.append("};")
    tmp = output + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, output)
