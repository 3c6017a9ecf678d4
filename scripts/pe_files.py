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
