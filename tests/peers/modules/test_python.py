# SPDX-License-Identifier: Apache-2.0
"""The Python counterpart as a server imports it, after pip has installed it:
    test_python.py VERSION PRIVATE.pem PUBLIC.pem TEXTS
TEXTS holds lines "TEXT BASE64", each the library's padded text of TEXT under the key."""
import base64
import concurrent.futures
import importlib.metadata
import sys

from cryptography.hazmat.primitives import serialization

import kwrsadll_peer
from kwrsadll_peer import Error, NotOffered, PrivateKey, PublicKey

version, private_path, public_path, texts_path = sys.argv[1:]
passed, failed = [], []


def check(what, ok):
    print(("ok: " if ok else "FAILED: ") + what)
    (passed if ok else failed).append(what)


def raises(kind, words, call):
    try:
        call()
    except kind as e:
        return words in str(e) and "\n" not in str(e)
    return False


check("the installed module is imported, not the source folder's",
      "site-packages" in kwrsadll_peer.__file__)
check(f"its version is the project's, {version}",
      importlib.metadata.version("kwrsadll-peer") == version)
pairs = [line.split(" ") for line in open(texts_path).read().splitlines()]
public = PublicKey(open(public_path, "rb").read())
check("the key read once decodes each of the library's texts",
      all(public.decode(b64) == text.encode() for text, b64 in pairs))
try:
    private = PrivateKey(open(private_path).read())
except NotOffered as e:  # cryptography before NoDigestInfo
    check("where the encoder is not offered, that is NotOffered, which points to KWRSADll",
          "KWRSADll" in str(e))
    private = None
if private is not None:
    check("the key read once encodes each text as the library does, byte for byte",
          all(private.encode(text.encode()) == b64 for text, b64 in pairs))
    check("the raw form is NotOffered", raises(NotOffered, "raw RSA",
                                               lambda: private.encode(b"x", padding=False)))
check("a private key to decode is an Error that says so",
      raises(Error, "holds a private key, where decoding needs the public key",
             lambda: PublicKey(open(private_path, "rb").read())))
check("Base64 in two lines is an Error that says to join them",
      raises(Error, "join its lines into one", lambda: public.decode(pairs[0][1][:8] + "\n" +
                                                                       pairs[0][1][8:])))


# Wrappers that OpenSSL's templates refuse, as kwrsa refuses them, around a key of DER that a
# reader by hand takes (the module reads each by hand where cryptography's loader refuses it):
# the row, the wrapper's DER, and the words of the Error (None: taken).
def tlv(tag, body):
    if len(body) < 0x80:
        return bytes([tag, len(body)]) + body
    size = len(body).to_bytes((len(body).bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(size)]) + size + body


def elements(der):  # the (tag, contents) of each element of DER
    out, at = [], 0
    while at < len(der):
        tag, n, at = der[at], der[at + 1], at + 2
        if n & 0x80:
            n, at = int.from_bytes(der[at:at + (n & 0x7F)], "big"), at + (n & 0x7F)
        out.append((tag, der[at:at + n]))
        at += n
    return out


def wrapper(*items):
    return tlv(0x30, b"".join(tlv(*item) for item in items))


unreadable = "could not be read as a key"
private_key = serialization.load_pem_private_key(open(private_path, "rb").read(), None)
(_, spki), = elements(private_key.public_key().public_bytes(
    serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo))
(_, pkcs8), = elements(private_key.private_bytes(
    serialization.Encoding.DER, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
algorithm, bits = elements(spki)
version, _, octets = elements(pkcs8)
oid = elements(algorithm[1])[0]
public_wrappers = [
    ("a BIT STRING of 8 unused bits", wrapper(algorithm, (0x03, b"\x08" + bits[1][1:])),
     unreadable),
    ("a BIT STRING of 1 unused bit: the exponent's last bit, dropped",
     wrapper(algorithm, (0x03, b"\x01" + bits[1][1:])), "its public exponent is 65536"),
    ("an element after the BIT STRING", wrapper(algorithm, bits, (0x05, b"")), unreadable),
    ("two algorithm parameters", wrapper((0x30, tlv(*oid) + b"\x05\x00\x05\x00"), bits),
     unreadable),
]
private_wrappers = [
    ("an element after PKCS #8's OCTET STRING", wrapper(version, algorithm, octets, (0x05, b"")),
     unreadable),
    ("PKCS #8's version in two bytes", wrapper((0x02, b"\x00\x00"), algorithm, octets),
     unreadable),
    ("PKCS #8's attributes", wrapper(version, algorithm, octets, (0xA0, b"")), None),
]


def pem(label, der):
    return f"-----BEGIN {label}-----\n{base64.encodebytes(der).decode()}-----END {label}-----\n"


for what, der, words in public_wrappers:
    check(f"{what}: an Error that says {words}",
          raises(Error, words, lambda: PublicKey(pem("PUBLIC KEY", der))))
for what, der, words in private_wrappers:
    read = lambda: PrivateKey(pem("PRIVATE KEY", der))  # noqa: E731
    if private is None:
        check(f"{what}: the encoder is NotOffered", raises(NotOffered, "KWRSADll", read))
    elif words is None:
        check(f"{what}: taken", read().encode(b"x") == private.encode(b"x"))
    else:
        check(f"{what}: an Error that says {words}", raises(Error, words, read))


def both_ways(i):
    text, b64 = pairs[i % len(pairs)]
    return public.decode(b64) == text.encode() and (
        private is None or public.decode(private.encode(text.encode())) == text.encode())


with concurrent.futures.ThreadPoolExecutor(8) as pool:
    check("eight threads at once on one key object, both ways",
          all(pool.map(both_ways, range(400))))
print(f"python module: {len(passed)} passed, {len(failed)} failed")
sys.exit(1 if failed else 0)
