# SPDX-License-Identifier: Apache-2.0
"""Reads the version resource of a Windows binary and checks its strings, as Windows' file
properties would show them:

    read_version.py FILE NAME=VALUE...

Each NAME=VALUE is a string of the resource (FileVersion=1.0.0, ...); a value that ends in "*"
need only start with what comes before it, and "@{PATH}" in a value stands for the first line of
the file PATH (what the build wrote of itself). Prints every string found; exits 1 on a
difference.
"""
import re
import struct
import sys

RT_VERSION = 16


def sections(pe):
    pe_offset = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count = struct.unpack_from("<H", pe, pe_offset + 6)[0]
    optional_size = struct.unpack_from("<H", pe, pe_offset + 20)[0]
    table = pe_offset + 24 + optional_size
    for i in range(count):
        name, vsize, vaddr, rsize, raddr = struct.unpack_from("<8sIIII", pe, table + 40 * i)
        yield name.rstrip(b"\0"), vaddr, vsize, raddr, rsize


def version_block(pe):
    for name, vaddr, _vsize, raddr, rsize in sections(pe):
        if name == b".rsrc":
            rsrc = pe[raddr:raddr + rsize]
            break
    else:
        raise ValueError("no .rsrc section")

    def entries(offset):
        named, ids = struct.unpack_from("<HH", rsrc, offset + 12)
        for i in range(named + ids):
            ident, target = struct.unpack_from("<II", rsrc, offset + 16 + 8 * i)
            yield ident, target

    # Type, then name, then language: three levels of directory down to the data entry.
    node = None
    for ident, target in entries(0):
        if ident == RT_VERSION:
            node = target
    if node is None:
        raise ValueError("no version resource")
    for _level in range(2):
        node = next(entries(node & 0x7FFFFFFF))[1]
    data_rva, size = struct.unpack_from("<II", rsrc, node)
    start = data_rva - vaddr
    return rsrc[start:start + size]


def strings(block):
    """The StringFileInfo strings of a VS_VERSIONINFO block."""
    found = {}

    def walk(offset, end, depth):
        while offset + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, offset)
            if length == 0:
                break
            key_start = offset + 6
            key_end = key_start
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[key_start:key_end].decode("utf-16-le")
            value_start = (key_end + 2 + 3) & ~3
            if depth == 3:  # a String: its value is text, value_length in characters
                text = block[value_start:value_start + 2 * value_length].decode("utf-16-le")
                found[key] = text.rstrip("\0")
            elif depth == 0:  # VS_VERSIONINFO: a fixed structure, then its children
                walk((value_start + value_length + 3) & ~3, offset + length, 1)
            elif key == "StringFileInfo" or depth == 2:
                walk(value_start, offset + length, depth + 1)
            offset = (offset + length + 3) & ~3

    walk(0, len(block), 0)
    return found


def first_line(path):
    with open(path, encoding="utf-8") as f:
        return f.readline().rstrip("\n")


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        found = strings(version_block(f.read()))
    for key in sorted(found):
        print(f"{key}: {found[key]}")
    bad = 0
    for pair in argv[2:]:
        key, _, want = pair.partition("=")
        want = re.sub(r"@\{([^}]*)\}", lambda m: first_line(m.group(1)), want)
        have = found.get(key)
        ok = have is not None and (have.startswith(want[:-1]) if want.endswith("*") else have == want)
        if not ok:
            print(f"{key} is {have!r}, expected {want!r}", file=sys.stderr)
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
