# SPDX-License-Identifier: Apache-2.0
"""The shipped form of a Windows binary: padded to a multiple of 8 bytes and carrying its PE
checksum, as osslsigncode leaves a file when it removes a signature; so that a signed release,
its signature removed, is byte for byte the unsigned file that a rebuild makes. And Authenticode
signing with osslsigncode, when the release is given a key."""
import os
import struct
import subprocess


def checksum_offset(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("not a PE file")
    return pe + 24 + 64  # the optional header's CheckSum, in PE32 and PE32+ alike


def pe_checksum(data, offset):
    """The PE image checksum, as the Windows loader and pefile compute it."""
    padded = data + b"\0" * (-len(data) % 4)
    total = 0
    for i in range(0, len(padded), 4):
        if i == offset:
            continue
        total += struct.unpack_from("<I", padded, i)[0]
        total = (total & 0xFFFFFFFF) + (total >> 32)
    total = (total & 0xFFFF) + (total >> 16)
    total = (total + (total >> 16)) & 0xFFFF
    return total + len(data)


def finish(path):
    """Pads the file to a multiple of 8 bytes and writes its PE checksum."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data += b"\0" * (-len(data) % 8)
    offset = checksum_offset(data)
    struct.pack_into("<I", data, offset, 0)
    struct.pack_into("<I", data, offset, pe_checksum(bytes(data), offset))
    with open(path, "wb") as f:
        f.write(data)


def signing_settings():
    """The signing key from the environment, or None: KWRSA_SIGN_PKCS12 names a PKCS #12 file,
    KWRSA_SIGN_PASSWORD_FILE the file holding its password, KWRSA_SIGN_TIMESTAMP_URL (optional) a
    timestamp server."""
    pkcs12 = os.environ.get("KWRSA_SIGN_PKCS12")
    password = os.environ.get("KWRSA_SIGN_PASSWORD_FILE")
    if not pkcs12 and not password:
        return None
    if not pkcs12 or not password:
        raise SystemExit("signing needs both KWRSA_SIGN_PKCS12 and KWRSA_SIGN_PASSWORD_FILE")
    return {"pkcs12": pkcs12, "password": password,
            "timestamp": os.environ.get("KWRSA_SIGN_TIMESTAMP_URL")}


def sign(path, settings, description):
    """Signs the file in place: Authenticode, SHA-256."""
    command = ["osslsigncode", "sign", "-pkcs12", settings["pkcs12"], "-readpass",
               settings["password"], "-h", "sha256", "-n", description, "-in", path,
               "-out", path + ".signed"]
    if settings["timestamp"]:
        command += ["-ts", settings["timestamp"]]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    os.replace(path + ".signed", path)


def settle_pdb(dll, pdb):
    """ld --pdb gives the pair a random GUID (and the PDB a time as its signature): both are set
    to the first bytes of the SHA-256 of the DLL with its GUID zeroed, so that the same sources
    give the same DLL and PDB. The GUID stands once in the DLL's CodeView record (RSDS) and once
    in the PDB's information stream, after its version, signature and age."""
    import hashlib
    with open(dll, "rb") as f:
        image = bytearray(f.read())
    with open(pdb, "rb") as f:
        symbols = bytearray(f.read())
    record = image.find(b"RSDS")
    if record < 0 or image.find(b"RSDS", record + 1) >= 0:
        raise SystemExit(f"{dll} has no single CodeView record")
    old = bytes(image[record + 4:record + 20])
    at = symbols.find(old)
    if at < 8 or symbols.find(old, at + 1) >= 0:
        raise SystemExit(f"{pdb} does not hold {dll}'s GUID once")
    image[record + 4:record + 20] = bytes(16)
    guid = hashlib.sha256(image).digest()[:16]
    image[record + 4:record + 20] = guid
    symbols[at:at + 16] = guid
    symbols[at - 8:at - 4] = guid[:4]
    with open(dll, "wb") as f:
        f.write(image)
    with open(pdb, "wb") as f:
        f.write(symbols)
