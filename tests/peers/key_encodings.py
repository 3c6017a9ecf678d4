# SPDX-License-Identifier: Apache-2.0
"""Writes DER variants of one key's four forms as PEM files, for the table of key encodings.

    key_encodings.py FOLDER PKCS1-PRIVATE.der PKCS8.der SPKI.der PKCS1-PUBLIC.der

Each variant changes one thing in the DER that a reader written by hand may take or refuse
otherwise than OpenSSL: FOLDER/FORM-VARIANT.pem, FORM one of pkcs1-private, pkcs8, spki and
pkcs1-public. The key's numbers are left as they are but for the negative modulus and the BIT
STRING of 1 unused bit.
"""
import base64
import sys


def length(n, long_form=False):
    if n < 0x80 and not long_form:
        return bytes([n])
    octets = n.to_bytes(max(1, (n.bit_length() + 7) // 8), "big")
    return bytes([0x80 | len(octets)]) + octets


def tlv(tag, body, long_form=False):
    return bytes([tag]) + length(len(body), long_form) + body


def elements(der):
    """The (tag, contents) of each element of a DER string of elements (definite lengths)."""
    out, at = [], 0
    while at < len(der):
        tag, n = der[at], der[at + 1]
        at += 2
        if n & 0x80:
            count = n & 0x7F
            n = int.from_bytes(der[at:at + count], "big")
            at += count
        out.append((tag, der[at:at + n]))
        at += n
    return out


def sequence(items, indefinite=False):
    body = b"".join(tlv(tag, contents) for tag, contents in items)
    if indefinite:  # BER: 0x80 for the length, two zero bytes after the contents
        return b"\x30\x80" + body + b"\x00\x00"
    return tlv(0x30, body)


# The RSA key's SEQUENCE of INTEGERs: n is the first of a public key, the second of a private one.
def variants_of_rsa_key(der, n_at):
    (tag, body), = elements(der)
    items = elements(body)
    e_at = n_at + 1
    n = items[n_at][1]
    assert n[0] == 0 and n[1] & 0x80  # a positive modulus whose top bit is set
    def replaced(at, contents):
        return items[:at] + [(0x02, contents)] + items[at + 1:]
    yield "extra-integer", sequence(items + [(0x02, b"\x00")])
    yield "non-minimal-integer", sequence(replaced(e_at, b"\x00" + items[e_at][1]))
    yield "indefinite-length", sequence(items, indefinite=True)
    long_e = b"".join(tlv(t, c, long_form=(i == e_at)) for i, (t, c) in enumerate(items))
    yield "long-form-length", tlv(0x30, long_e)
    yield "negative-modulus", sequence(replaced(n_at, n[1:]))


def wrapped(der, inner_tag, prefix):
    """A PKCS #8 or SubjectPublicKeyInfo's outer SEQUENCE with each variant of the key inside it,
    and the variants of the wrapper itself."""
    (tag, body), = elements(der)
    items = elements(body)
    at = next(i for i, (t, _) in enumerate(items) if t == inner_tag)
    inner = items[at][1][len(prefix):]
    n_at = 1 if inner_tag == 0x04 else 0
    for name, key in variants_of_rsa_key(inner, n_at):
        yield name, sequence(items[:at] + [(inner_tag, prefix + key)] + items[at + 1:])
    yield "indefinite-length-outside", sequence(items, indefinite=True)
    algorithm = [i for i, (t, _) in enumerate(items) if t == 0x30][0]
    oid = elements(items[algorithm][1])[0]
    yield "parameters-absent", sequence(items[:algorithm] + [(0x30, tlv(*oid))] +
                                        items[algorithm + 1:])
    # What OpenSSL's templates refuse in the wrapper: an element more than its own (PKCS #8's
    # attributes, [0], are its own), a BIT STRING of more than 7 unused bits, a version in more
    # bytes than it needs. A BIT STRING's unused bits are dropped: with 1, the exponent's last.
    yield "element-after", sequence(items + [(0x05, b"")])
    yield "two-parameters", sequence(items[:algorithm] +
                                     [(0x30, tlv(*oid) + b"\x05\x00\x05\x00")] +
                                     items[algorithm + 1:])
    if inner_tag == 0x03:
        for unused in 8, 1:
            yield f"unused-bits-{unused}", sequence(
                items[:at] + [(0x03, bytes([unused]) + items[at][1][1:])] + items[at + 1:])
    else:
        yield "version-in-two-bytes", sequence([(0x02, b"\x00\x00")] + items[1:])
        yield "attributes", sequence(items + [(0xA0, b"")])


def main(folder, pkcs1_private, pkcs8, spki, pkcs1_public):
    read = lambda path: open(path, "rb").read()
    forms = {
        "pkcs1-private": ("RSA PRIVATE KEY", variants_of_rsa_key(read(pkcs1_private), 1)),
        "pkcs8": ("PRIVATE KEY", wrapped(read(pkcs8), 0x04, b"")),
        "spki": ("PUBLIC KEY", wrapped(read(spki), 0x03, b"\x00")),
        "pkcs1-public": ("RSA PUBLIC KEY", variants_of_rsa_key(read(pkcs1_public), 0)),
    }
    for form, (label, variants) in forms.items():
        whole = read({"pkcs1-private": pkcs1_private, "pkcs8": pkcs8, "spki": spki,
                      "pkcs1-public": pkcs1_public}[form])
        for name, der in list(variants) + [("trailing-bytes", whole + b"\x00\x00")]:
            text = base64.encodebytes(der).decode().replace("\n", "")
            lines = [text[i:i + 64] for i in range(0, len(text), 64)]
            with open(f"{folder}/{form}-{name}.pem", "w") as out:
                out.write(f"-----BEGIN {label}-----\n" + "\n".join(lines) +
                          f"\n-----END {label}-----\n")


if __name__ == "__main__":
    main(*sys.argv[1:])
