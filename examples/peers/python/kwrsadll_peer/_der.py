# SPDX-License-Identifier: Apache-2.0
"""The numbers of an RSA key block, read by hand as OpenSSL reads them, for the keys whose DER
cryptography's loader refuses (48's reads strict DER only, where KWRSADll, through OpenSSL,
takes BER's lengths, INTEGERs read as their bytes, and bytes after the key).

It branches on the tags and lengths of the key's elements, which the key's size and form make
public, and on the versions and a public key's bytes, never on a byte of a private number."""
import base64
import binascii
import re

# The algorithm identifier of PKCS #8 and SubjectPublicKeyInfo must be rsaEncryption.
RSA_ENCRYPTION = bytes([0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01])
# RSASSA-PSS, which KWRSADll names as the key's type when it refuses it (cryptography takes
# such a key as an RSA key).
RSASSA_PSS = bytes([0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A])
# How deep a scan for the end of an indefinite length goes, so that no key text runs out
# Python's stack (OpenSSL's decoder refuses nesting past 30 too): a key form nests four deep.
MAX_DEPTH = 30


class Unreadable(Exception):
    """Why the DER is not a key, in the words that follow "could not be read as a key: "."""


class NotRsa(Exception):
    """A PKCS #8 or SubjectPublicKeyInfo block whose algorithm is not rsaEncryption."""


class _Der:
    """A reader of the few types the key forms use, as OpenSSL's reads them: DER, and BER's
    lengths too (long forms where a short one would do, the indefinite length of a SEQUENCE,
    which two zero bytes end), as the library takes them."""

    def __init__(self, data, at=0, end=None):
        self.data, self.at, self.end = data, at, len(data) if end is None else end

    def more(self):
        return self.at < self.end

    def _octet(self):
        if self.at >= self.end:
            raise Unreadable("it is cut short")
        self.at += 1
        return self.data[self.at - 1]

    def next(self, tag=None, depth=0):
        """The next element, which must have this tag (any, for None): its contents."""
        found = self._octet()
        if tag is not None and found != tag:
            raise Unreadable("unexpected DER")
        n = self._octet()
        if n == 0x80 and found & 0x20:  # constructed, of indefinite length
            if depth >= MAX_DEPTH:
                raise Unreadable("its elements are nested too deep")
            start = self.at
            while not (self.at + 1 < self.end and self.data[self.at] == 0 and
                       self.data[self.at + 1] == 0):
                self.next(depth=depth + 1)
            inner = _Der(self.data, start, self.at)
            self.at += 2
            return inner
        if n == 0x80:
            raise Unreadable("unexpected DER")
        if n > 0x80:
            count, n = n & 0x7F, 0
            for _ in range(count):
                n = n << 8 | self._octet()
        if n > self.end - self.at:
            raise Unreadable("a DER length past the end")
        inner = _Der(self.data, self.at, self.at + n)
        self.at += n
        return inner

    def integer(self):
        """The next INTEGER, read as OpenSSL reads a key's numbers: its bytes as an unsigned
        number."""
        return int.from_bytes(self.next(0x02).bytes(), "big")

    def bytes(self):
        return bytes(self.data[self.at:self.end])


def _minimal(integer):
    """Whether an INTEGER's contents are in DER's fewest bytes, as OpenSSL's ASN1_INTEGER
    requires (a key's numbers, read as BIGNUMs, need not be)."""
    return len(integer) == 1 or (len(integer) > 1 and not (
        integer[0] == 0 and integer[1] < 0x80 or integer[0] == 0xFF and integer[1] >= 0x80))


def _bits(bit_string):
    """A BIT STRING's contents as OpenSSL reads them: a count of unused bits (at most 7), then
    the bytes, whose last byte loses its unused bits."""
    unused = bit_string._octet()
    if unused > 7:
        raise Unreadable("unexpected DER")
    data = bytearray(bit_string.bytes())
    if data:
        data[-1] &= 0xFF << unused & 0xFF
    return _Der(bytes(data))


def _der_of(block):
    """The DER of a PEM block (its headers refused before): the Base64 between its BEGIN and END
    lines (a label holds no "-")."""
    body = block[block.index(b"-----", 11) + 5:block.rindex(b"-----END ")]
    try:
        return base64.b64decode(re.sub(rb"\s", b"", body), validate=True)
    except binascii.Error:
        raise Unreadable("its body is not Base64") from None


def is_pss(block, private):
    """Whether a PKCS #8 or SubjectPublicKeyInfo block's algorithm is RSASSA-PSS."""
    if block.startswith(b"-----BEGIN RSA "):
        return False
    try:
        info = _Der(_der_of(block)).next(0x30)
        if private:
            info.next(0x02)
        return info.next(0x30).next(0x06).bytes() == RSASSA_PSS
    except Unreadable:
        return False


def numbers(block, private):
    """The numbers of the RSA key of a PEM block, unwrapped from PKCS #8 (version, algorithm,
    OCTET STRING) or SubjectPublicKeyInfo (algorithm, BIT STRING) where it is wrapped, and its
    count of primes: version, n, e, d, p, q, dP, dQ, qInv for a private key; n, e for a public
    one. Raises Unreadable or NotRsa."""
    key = _Der(_der_of(block))
    if not block.startswith(b"-----BEGIN RSA "):
        # The wrapper as OpenSSL's templates read it: no element more than theirs (PKCS #8's
        # attributes, [0], aside), the version of PKCS #8 an INTEGER in DER's fewest bytes.
        info = key.next(0x30)
        if private and not _minimal(info.next(0x02).bytes()):
            raise Unreadable("unexpected DER")
        algorithm = info.next(0x30)
        if algorithm.next(0x06).bytes() != RSA_ENCRYPTION:
            raise NotRsa()
        if algorithm.more():
            algorithm.next()  # its parameters, which rsaEncryption does not read
        key = info.next(0x04 if private else 0x03)
        if private and info.more() and info.data[info.at] == 0xA0:
            info.next(0xA0)
        if algorithm.more() or info.more():
            raise Unreadable("unexpected DER")
        if not private:
            key = _bits(key)
    seq = key.next(0x30)
    out = [seq.integer() for _ in range(9 if private else 2)]
    primes = 2
    # A key of more than two primes (version 1) names the others after the CRT values.
    if private and seq.more() and out[0] == 1:
        others = seq.next(0x30)
        while others.more():
            others.next(0x30)
            primes += 1
    if seq.more():
        raise Unreadable("it holds more than the key's numbers")
    return out, primes
