# SPDX-License-Identifier: Apache-2.0
"""Python 3 with the cryptography package as KWRSADll's other side (run: see ./run).

Decode, padded: RSAPublicKey.recover_data_from_signature(data, PKCS1v15(), None), which checks
the PKCS #1 v1.5 block type 1 and, with no hash algorithm, hands back the bytes inside it as
they are, with no DigestInfo. Decode, raw: cryptography has no raw public-key operation, so the
public power is taken here on the public numbers (pow(c, e, n)). Encode: cryptography makes no
PKCS #1 v1.5 block type 1 over a text without a DigestInfo, and no raw private-key operation,
and a private-key operation is never written by hand: this side exits with 2 and points to
KWRSADll itself, loaded through ctypes.
"""
import base64
import binascii
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

NOT_OFFERED = 2


def fail(message, code=1):
    print(f"python peer: {message}", file=sys.stderr)
    return code


def decode(key_path, raw):
    with open(key_path, "rb") as f:
        # "PUBLIC KEY" (SubjectPublicKeyInfo) and "RSA PUBLIC KEY" (PKCS #1) alike.
        key = serialization.load_pem_public_key(f.read())
    if not isinstance(key, rsa.RSAPublicKey):
        return fail(f"{key_path} holds no RSA public key")
    k = (key.key_size + 7) // 8
    try:
        block = base64.b64decode(sys.stdin.buffer.read().strip(), validate=True)
    except binascii.Error:
        return fail("the input is not Base64")
    if not 1 <= len(block) <= k:
        return fail(f"the input decodes to {len(block)} bytes; this key's blocks are {k}")
    if raw:
        numbers = key.public_numbers()
        c = int.from_bytes(block, "big")
        if c >= numbers.n:
            return fail("the block is not below the modulus")
        # The encoder put zero bytes after the text to fill the block.
        out = pow(c, numbers.e, numbers.n).to_bytes(k, "big").rstrip(b"\0")
    else:
        try:
            out = key.recover_data_from_signature(block.rjust(k, b"\0"), padding.PKCS1v15(), None)
        except InvalidSignature:
            return fail("the text is not a PKCS #1 v1.5 block type 1 under this key")
    sys.stdout.buffer.write(out)
    return 0


def main(argv):
    if len(argv) not in (4, 5) or argv[2] != "--key" or argv[1] not in ("encode", "decode"):
        return fail("usage: run encode|decode --key KEY.pem [--no-padding]")
    raw = len(argv) == 5
    if raw and argv[4] != "--no-padding":
        return fail(f"unknown option {argv[4]}")
    if argv[1] == "encode":
        return fail("Python's cryptography has no private-key operation for this: it makes no "
                    "PKCS #1 v1.5 block type 1 without a DigestInfo, and no raw RSA. Encode with "
                    "KWRSADll itself: the Linux library KWRSADll.so through ctypes, as "
                    "examples/python_host/kwrsa_host.py does", NOT_OFFERED)
    try:
        return decode(argv[3], raw)
    except (OSError, ValueError) as e:
        return fail(str(e))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
