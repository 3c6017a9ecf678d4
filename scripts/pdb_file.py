# SPDX-License-Identifier: Apache-2.0
"""The DLL's PDB as the bundle ships it. GNU ld's --pdb gives it a random GUID and a time as its
signature, and names the folders of the build: the build tree in each module's object path,
and OpenSSL's in the objects' paths, the linker's working folder and the PDB's path in the
"* Linker *" module's environment block. settle() sets the GUID, in the PDB and in the DLL's
CodeView record, to the first bytes of the SHA-256 of the DLL with its GUID zeroed, and writes
each folder by the name it is given ("build", "openssl", as the compilers' prefix maps do), so
that the same sources give the same DLL and PDB in any folder.

The PDB is an MSF file: a superblock, free-block maps, and streams in blocks that a directory
lists. Stream 1 is the PDB information stream (version, signature, age, GUID), stream 3 the DBI
stream, whose module information names each module and its symbol stream.
"""
import hashlib
import struct

MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"
DBI_HEADER = 64
MODULE_HEADER = 64
S_ENVBLOCK = 0x113D


def read_streams(data):
    block, _, _, directory_bytes, _, map_at = struct.unpack_from("<6I", data, 32)
    if data[:32] != MAGIC:
        raise SystemExit("not an MSF 7.00 file")
    count = (directory_bytes + block - 1) // block
    blocks = struct.unpack_from(f"<{count}I", data, map_at * block)
    directory = b"".join(data[b * block:(b + 1) * block] for b in blocks)[:directory_bytes]
    n = struct.unpack_from("<I", directory, 0)[0]
    sizes = struct.unpack_from(f"<{n}I", directory, 4)
    at, streams = 4 + 4 * n, []
    for size in sizes:
        if size == 0xFFFFFFFF:
            streams.append(None)
            continue
        k = (size + block - 1) // block
        listed = struct.unpack_from(f"<{k}I", directory, at)
        at += 4 * k
        streams.append(b"".join(data[b * block:(b + 1) * block] for b in listed)[:size])
    return streams


def write_streams(streams, block=4096):
    """An MSF file of the streams, laid out in order after the superblock and the two free-block
    maps (every block used), then the directory and the block that lists its blocks."""
    def blocks_of(size):
        return (size + block - 1) // block
    next_block, lists = 3, []
    for s in streams:
        k = blocks_of(len(s)) if s is not None else 0
        lists.append(list(range(next_block, next_block + k)))
        next_block += k
    directory = struct.pack("<I", len(streams))
    directory += b"".join(struct.pack("<I", 0xFFFFFFFF if s is None else len(s)) for s in streams)
    directory += b"".join(struct.pack(f"<{len(l)}I", *l) for l in lists)
    directory_blocks = list(range(next_block, next_block + blocks_of(len(directory))))
    map_block = next_block + len(directory_blocks)
    total = map_block + 1
    if total > 8 * block or len(directory_blocks) * 4 > block:
        raise SystemExit("the PDB is too large for one free-block map")
    out = bytearray(total * block)
    out[:32] = MAGIC
    struct.pack_into("<6I", out, 32, block, 1, total, len(directory), 0, map_block)
    free_map = bytearray(b"\xff" * block)  # a set bit is a free block
    for b in range(total):
        free_map[b // 8] &= ~(1 << (b % 8)) & 0xFF
    out[block:2 * block] = free_map
    out[2 * block:3 * block] = free_map
    for s, listed in zip(streams, lists):
        for i, b in enumerate(listed):
            chunk = s[i * block:(i + 1) * block]
            out[b * block:b * block + len(chunk)] = chunk
    for i, b in enumerate(directory_blocks):
        chunk = directory[i * block:(i + 1) * block]
        out[b * block:b * block + len(chunk)] = chunk
    struct.pack_into(f"<{len(directory_blocks)}I", out, map_block * block, *directory_blocks)
    return bytes(out)


def renamed(text, folders):
    for folder, name in sorted(folders.items(), key=lambda item: -len(item[0])):
        text = text.replace(folder, name)
    return text


def environment_block(symbols, folders):
    """The module's symbol stream with the folders renamed in its S_ENVBLOCK record."""
    out, at = bytearray(symbols[:4]), 4  # the stream's signature
    while at + 4 <= len(symbols):
        length, kind = struct.unpack_from("<HH", symbols, at)
        record = symbols[at + 2:at + 2 + length]
        if kind == S_ENVBLOCK:
            # Its strings, each ended by a zero, then a zero that ends the list, then padding
            # to four bytes: the padding is made anew for the strings' new lengths.
            record = renamed(record, folders).rstrip(b"\0") + b"\0\0"
            record += b"\0" * (-(len(record) + 2) % 4)
        out += struct.pack("<H", len(record)) + record
        at += 2 + length
    out += symbols[at:]
    return bytes(out)


def settle_dbi(streams, folders):
    dbi = bytearray(streams[3])
    module_size = struct.unpack_from("<i", dbi, 24)[0]
    modules, at, end = bytearray(), DBI_HEADER, DBI_HEADER + module_size
    while at < end:
        header = bytearray(dbi[at:at + MODULE_HEADER])
        names_at = at + MODULE_HEADER
        name_end = dbi.index(b"\0", names_at)
        obj_end = dbi.index(b"\0", name_end + 1)
        name, obj = bytes(dbi[names_at:name_end]), bytes(dbi[name_end + 1:obj_end])
        at = obj_end + 1
        at += -(at - DBI_HEADER) % 4
        stream, symbol_bytes = struct.unpack_from("<HI", header, 34)
        if stream != 0xFFFF and streams[stream] is not None and b"Linker" in name:
            old = streams[stream]
            symbols = environment_block(old[:symbol_bytes], folders)
            streams[stream] = symbols + old[symbol_bytes:]
            struct.pack_into("<I", header, 36, len(symbols))
        entry = header + renamed(name, folders) + b"\0" + renamed(obj, folders) + b"\0"
        entry += b"\0" * (-len(entry) % 4)
        modules += entry
    struct.pack_into("<i", dbi, 24, len(modules))
    streams[3] = bytes(dbi[:DBI_HEADER] + modules + dbi[end:])


def settle(dll, pdb, folders):
    """folders: each folder's path and the name to write for it."""
    with open(dll, "rb") as f:
        image = bytearray(f.read())
    with open(pdb, "rb") as f:
        streams = read_streams(f.read())
    record = image.find(b"RSDS")
    if record < 0 or image.find(b"RSDS", record + 1) >= 0:
        raise SystemExit(f"{dll} has no single CodeView record")
    info = bytearray(streams[1])
    if bytes(info[12:28]) != bytes(image[record + 4:record + 20]):
        raise SystemExit(f"{pdb} is not the PDB of {dll}")
    image[record + 4:record + 20] = bytes(16)
    guid = hashlib.sha256(image).digest()[:16]
    image[record + 4:record + 20] = guid
    info[4:8], info[12:28] = guid[:4], guid
    streams[1] = bytes(info)
    settle_dbi(streams, {path.encode(): name.encode() for path, name in folders.items()})
    with open(dll, "wb") as f:
        f.write(image)
    with open(pdb, "wb") as f:
        f.write(write_streams(streams))
