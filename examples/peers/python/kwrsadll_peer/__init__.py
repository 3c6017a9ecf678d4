# SPDX-License-Identifier: Apache-2.0
"""KWRSADll's other side in Python, with the cryptography package: a key read once from its PEM
text, then texts made and read on it as KWRSADll makes and reads them.

    from kwrsadll_peer import PrivateKey, PublicKey, Error, NotOffered

    private = PrivateKey(pem_text)            # bytes or str; raises Error or NotOffered
    text = private.encode(b"hello")           # the Base64 text, as KWRSADll's encoder gives it
    public = PublicKey(public_pem_text)
    public.decode(text)                       # b"hello"; padding=False for the raw form

Every failure raises Error (a ValueError) with one line that names its cause; NotOffered, an
Error, where this platform cannot do what KWRSADll does (the command line exits 2 on it). Key
objects hold nothing that changes after they are made, and cryptography's keys may be used from
several threads at once: one key object serves every thread of a server.

Encode, padded: RSAPrivateKey.sign(text, PKCS1v15(), NoDigestInfo()), which makes the PKCS #1
v1.5 block type 1 over the text itself, where the installed cryptography has NoDigestInfo (a
later release than Debian 12's 38.0.4); checked, before it is handed out, by the public power
on the public numbers. Where cryptography has no NoDigestInfo, and for the raw form always, and
for a key of more than two primes (which cryptography does not load), this side raises
NotOffered and points to KWRSADll itself, loaded through ctypes: cryptography makes no block
type 1 without a DigestInfo there, nor any raw private-key operation, and a private-key
operation is never written by hand.

Decode: cryptography has no raw public-key operation, and its padded one
(recover_data_from_signature) takes no empty text in cryptography 48, so the public power is
taken here on the public numbers (pow(c, e, n)), and block type 1 read as OpenSSL reads it.

Keys: cryptography's loader reads the key block; where it refuses the DER (48's reads strict
DER only), the block is read here as KWRSADll reads it (_der: BER's lengths, INTEGERs read as
their bytes, bytes after the key; no element more than the key's), and the key is made of its
numbers: RSAPrivateNumbers, which cryptography checks as its loader checks a key, or
RSAPublicNumbers.

Both sides refuse the keys that KWRSADll refuses and the Base64 text that KWRSADll would read
otherwise than as one line.
"""
import base64
import re

from cryptography.exceptions import UnsupportedAlgorithm
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

from . import _der

try:
    from cryptography.hazmat.primitives.asymmetric.utils import NoDigestInfo
    NO_DIGEST_INFO = NoDigestInfo()
except ImportError:  # cryptography before NoDigestInfo: no algorithm means no DigestInfo
    NO_DIGEST_INFO = None

__all__ = ["Error", "NotOffered", "PrivateKey", "PublicKey", "check_encoder"]

PRIVATE_LABELS = ("RSA PRIVATE KEY", "PRIVATE KEY")
PUBLIC_LABELS = ("PUBLIC KEY", "RSA PUBLIC KEY")
HOST = ("Encode with KWRSADll itself: the Linux library KWRSADll.so through ctypes, as "
        "examples/python_host/kwrsa_host.py does")


class Error(ValueError):
    """A failure, in one line that names its cause."""


class NotOffered(Error):
    """What this platform cannot do soundly, where KWRSADll itself can."""


CERTIFICATE_LABELS = ("CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE")


# KWRSADll reads a key's text as OpenSSL's PEM reader does: in pieces of at most 254 bytes, each
# up to a line break and without its trailing bytes (those up to a space, and those of 0x80 and
# above). A BEGIN line is a piece that starts "-----BEGIN " and ends "-----", its label what lies
# between (dashes too); the first piece after it that starts "-----END " must end that block, and
# the search goes on after it. A block of another label must hold Base64.
_PIECE = 254
_TRAILING = bytes(range(0x21)) + bytes(range(0x80, 0x100))
_BASE64 = re.compile(rb"[A-Za-z0-9+/]+={0,2}")


def _pieces(text, at):
    """The pieces of text from at, with where each ends."""
    while at < len(text):
        end = min(len(text), at + _PIECE)
        line_break = text.find(b"\n", at, end)
        if line_break >= 0:
            end = line_break + 1
        yield at, end, text[at:end].rstrip(_TRAILING)
        at = end


def _blocks(path, text):
    """Each block of text as KWRSADll finds it: its label and its body."""
    at = 0
    while True:
        label, first = None, True
        for start, at, line in _pieces(text, at):
            if first and at - start > 3 and line.startswith(b"\xef\xbb\xbf"):
                line = line[3:]
            first = False
            if line.startswith(b"-----BEGIN ") and len(line) >= 16 and line.endswith(b"-----"):
                label = line[11:-5]
                break
        if label is None:
            return
        body_start, closed = at, False
        for start, at, line in _pieces(text, at):
            if line.startswith(b"-----END "):
                closed = line == b"-----END " + label + b"-----"
                break
        if not closed:
            raise Error(f"the PEM block of {path} is damaged: no END line closes it")
        yield label, text[body_start:start]


def _is_base64(body):
    """Whether a block's body, after its header, holds Base64 up to its first "-"."""
    if b":" in body:
        body = re.split(rb"\n[ \t\r]*\n", body, maxsplit=1)[-1]
    chars = re.sub(rb"[ \t\r\n]", b"", body.split(b"-", 1)[0])
    return len(chars) % 4 == 0 and _BASE64.fullmatch(chars) is not None


def _key_block(path, text, private):
    """The first PEM block of text of the kind this side needs, as KWRSADll takes it: the other
    blocks (a certificate, the other side's key) are passed over, and named only when none fits."""
    wanted = PRIVATE_LABELS + ("ENCRYPTED PRIVATE KEY",) if private else PUBLIC_LABELS
    other, certificate, any_block = None, False, False
    for label_bytes, body in _blocks(path, text):
        any_block = True
        label = label_bytes.decode("latin-1")
        if label in wanted:
            # A header (a line with a colon before the body, such as Proc-Type) is refused, as
            # KWRSADll refuses it: legacy encryption, or headers of another kind.
            header = body
            if label == "ENCRYPTED PRIVATE KEY" or b"ENCRYPTED" in header:
                raise Error(f"the key in {path} is encrypted; KWRSADll and this side take "
                            f"unencrypted keys only (openssl pkey -in {path} -out PLAIN.pem "
                            "takes the password off)")
            if b":" in header:
                raise Error(f"the key block of {path} has PEM headers (such as Proc-Type or "
                            "Comment), which KWRSADll refuses")
            return (b"-----BEGIN " + label_bytes + b"-----\n" + body + b"-----END " +
                    label_bytes + b"-----\n")
        if not _is_base64(body):
            raise Error(f"the PEM block of {path} is damaged: its body is not Base64")
        certificate |= label in CERTIFICATE_LABELS
        kind = re.fullmatch(r"(?:(.*) )?(PRIVATE|PUBLIC) KEY", label)
        if other is None and kind:
            other = kind.groups()
    if not any_block:
        raise Error(f"no PEM block was found in {path}")
    if other and (other[1] == "PRIVATE") == private and other[0] not in (None, "RSA"):
        raise Error(f"the key in {path} is not an RSA key: its type is {other[0]}")
    if other and other[1] == "PUBLIC":
        raise Error(f"{path} holds a public key, where encoding needs the private key")
    if other:
        raise Error(f"{path} holds a private key, where decoding needs the public key")
    if certificate and not private:
        raise Error(f"{path} holds a certificate, not a public key block: openssl x509 -in "
                    f"{path} -pubkey -noout -out PUBLIC.pem takes its public key out")
    if certificate:
        raise Error(f"{path} holds a certificate, which carries a public key only, where "
                    "encoding needs the private key")
    labels = "RSA PRIVATE KEY or PRIVATE KEY" if private else "PUBLIC KEY or RSA PUBLIC KEY"
    raise Error(f"{path} holds PEM blocks, but no key (a key block is labelled {labels})")


def _refusal(n, e):
    """Why KWRSADll refuses a key with these public numbers, in the order OpenSSL checks them."""
    bits, e_bits = n.bit_length(), e.bit_length()
    if bits > 16384:
        return f"its modulus has {bits} bits, over the 16384 that KWRSADll takes"
    if e >= n:
        return (f"its public exponent is not below its modulus (the exponent has {e_bits} bits, "
                f"the modulus {bits})")
    if bits > 3072 and e_bits > 64:
        return (f"its public exponent has {e_bits} bits, over the 64 that KWRSADll takes with a "
                f"modulus of over 3072 bits (this one has {bits})")
    if e % 2 == 0 or e < 65537:
        return (f"its public exponent is {e}, and only an odd exponent above 2^16 is taken: with "
                "a small one such as 3 a text can be made without the private key")
    return None


def _refuse(name, numbers):
    refused = _refusal(numbers.n, numbers.e)
    if refused:
        raise Error(f"the key in {name} is refused on both sides, as KWRSADll refuses it: "
                    f"{refused}")


def _numbers(block, name, private):
    """The numbers of a key block whose DER cryptography's loader refuses, read as KWRSADll reads
    them (see _der), and its count of primes, once KWRSADll's rules take its public numbers."""
    try:
        out, primes = _der.numbers(block, private)
    except _der.NotRsa:
        raise Error(f"the key in {name} is not an RSA key") from None
    except _der.Unreadable as e:
        raise Error(f"the PEM block of {name} could not be read as a key: {e}") from None
    n, e = out[1:3] if private else out
    public = rsa.RSAPublicNumbers(e, n)
    _refuse(name, public)
    return out, primes, public


def _parts_refused(name, error):
    return Error(f"the private key in {name}: its parts do not belong together (cryptography: "
                 f"{str(error).rstrip('.')}), as in a damaged key file")


def _private_key_of_numbers(block, name):
    """A private key whose DER cryptography's loader refuses, made of its numbers as KWRSADll
    reads them: cryptography checks them as it makes the key, as its loader checks a key's."""
    (_, n, e, d, p, q, dp, dq, qinv), primes, public = _numbers(block, name, True)
    if primes > 2:
        raise NotOffered("Python's cryptography takes no RSA private key of more than two primes, "
                         f"as the key in {name} is, which KWRSADll takes. {HOST}")
    try:
        return rsa.RSAPrivateNumbers(p, q, d, dp, dq, qinv, public).private_key()
    except ValueError as error:
        raise _parts_refused(name, error) from None


def _text(pem):
    return pem.encode("utf-8", "replace") if isinstance(pem, str) else bytes(pem)


def check_encoder(padded=True):
    """Raises NotOffered where this platform makes no such text, whatever the key."""
    if not padded:
        raise NotOffered("Python's cryptography has no private-key operation for this: it makes "
                         f"no raw RSA. {HOST}")
    if NO_DIGEST_INFO is None:
        raise NotOffered("Python's cryptography has no private-key operation for this: it makes "
                         "no PKCS #1 v1.5 block type 1 without a DigestInfo before NoDigestInfo. "
                         + HOST)


def _padded_block(text, k):
    """The PKCS #1 v1.5 block type 1 of text: 00 01, FF bytes, 00, the text."""
    return b"\x00\x01" + b"\xff" * (k - 3 - len(text)) + b"\x00" + text


def _refuse_pss(name, block, private):
    if _der.is_pss(block, private):
        raise Error(f"the key in {name} is not an RSA key: its type is RSA-PSS")


class PrivateKey:
    """An RSA private key, read once from its PEM text (the first private key block; a
    certificate or a public key before it is passed over), as KWRSADll reads it. name stands for
    the key in messages (the command line gives the file's path)."""

    def __init__(self, pem, name="the key text"):
        check_encoder()
        block = _key_block(name, _text(pem), True)
        _refuse_pss(name, block, True)
        try:
            # KWRSADll's rules first: cryptography's own check of a private key's parts, as it
            # loads it, takes over a minute for a key of 16392 bits, which they refuse, and
            # calls a key with an even exponent damaged. (Only where cryptography has
            # NoDigestInfo, which comes after unsafe_skip_rsa_key_validation.)
            unchecked = serialization.load_pem_private_key(
                block, password=None, unsafe_skip_rsa_key_validation=True)
        except UnsupportedAlgorithm:
            raise Error(f"the key in {name} is not an RSA key") from None
        except ValueError:
            # DER that KWRSADll may take all the same (cryptography 48 reads strict DER only,
            # and no key of more than two primes): read here as KWRSADll reads it.
            unchecked = None
        if unchecked is None:
            key = _private_key_of_numbers(block, name)
        elif not isinstance(unchecked, rsa.RSAPrivateKey):
            raise Error(f"the key in {name} is not an RSA key")
        else:
            _refuse(name, unchecked.public_key().public_numbers())
            try:
                key = serialization.load_pem_private_key(block, password=None)
            except ValueError as e:
                # cryptography checks a private key's parts as it loads it.
                if e.args and e.args[0] == "Invalid private key":
                    raise _parts_refused(name, e) from None
                raise Error(f"the PEM block of {name} could not be read as a key: {e}") from None
        self._key = key
        self._numbers = key.public_key().public_numbers()
        _refuse(name, self._numbers)
        self.size = (self._numbers.n.bit_length() + 7) // 8  # k, the bytes of a block

    def encode(self, text, padding=True):
        """The Base64 text of text (bytes), PKCS #1 v1.5 block type 1 or raw."""
        check_encoder(padding)
        text, k = bytes(text), self.size
        if b"\0" in text:
            raise Error(f"the text holds a zero byte (byte {text.index(0) + 1} of {len(text)}); "
                        "the library takes the bytes after a text's first zero byte as zero, so "
                        "it would encode something else")
        # The library's longest padded text: k - 12 bytes, at least nine FF bytes in its block.
        if len(text) > k - 12:
            raise Error(f"the text is {len(text)} bytes, and this key takes at most {k - 12} with "
                        "padding")
        signature = self._key.sign(text, _PKCS1, NO_DIGEST_INFO)
        # Its result checked before it is handed out, as KWRSADll checks its own: the public
        # power gives the block back.
        back = pow(int.from_bytes(signature, "big"), self._numbers.e, self._numbers.n)
        if back.to_bytes(k, "big") != _padded_block(text, k):
            raise Error("the private-key operation's result does not come back under the public "
                        "key: the private key's parts do not belong together, as in a damaged "
                        "key file")
        return base64.b64encode(signature).decode("ascii")


_PKCS1 = padding.PKCS1v15()


class PublicKey:
    """An RSA public key, read once from its PEM text (the first public key block; a
    certificate or a private key before it is passed over), as KWRSADll reads it."""

    def __init__(self, pem, name="the key text"):
        block = _key_block(name, _text(pem), False)
        _refuse_pss(name, block, False)
        try:
            key = serialization.load_pem_public_key(block)
        except UnsupportedAlgorithm:
            raise Error(f"the key in {name} is not an RSA key") from None
        except ValueError:  # DER that KWRSADll may take all the same, read as it reads it
            key = None
        if key is None:
            _, _, self._numbers = _numbers(block, name, False)
        elif not isinstance(key, rsa.RSAPublicKey):
            raise Error(f"the key in {name} is not an RSA key")
        else:
            self._numbers = key.public_numbers()
            _refuse(name, self._numbers)
        self.size = (self._numbers.n.bit_length() + 7) // 8

    def decode(self, text, padding=True):
        """The bytes of a Base64 text (str or bytes: one line, one final LF or CRLF may
        follow) that KWRSADll's encoder made with the private key, PKCS #1 v1.5 or raw."""
        if isinstance(text, str):
            try:
                text = text.encode("ascii")
            except UnicodeEncodeError:
                raise Error("the input is not Base64") from None
        block, k, n = _base64_line(bytes(text)), self.size, self._numbers.n
        if not 1 <= len(block) <= k:
            raise Error(f"the input decodes to {len(block)} bytes; this key's blocks are {k}")
        c = int.from_bytes(block, "big")  # a shorter block: the same number, zero bytes before
        if c >= n:
            raise Error("the input is not the Base64 text of one block for this key: read as a "
                        "number, its block is not below the key's modulus")
        out = pow(c, self._numbers.e, n).to_bytes(k, "big")
        if not padding:
            return out.rstrip(b"\0")  # the encoder put zero bytes after the text
        padded = re.fullmatch(rb"\x00\x01\xff{8,}\x00(.*)", out, re.DOTALL)
        if padded is None:
            raise Error("the text is not a PKCS #1 v1.5 block type 1 under this key")
        return padded.group(1)


def _base64_line(data):
    """The block of one line of Base64 (one final LF or CRLF may follow), with its "=" padding or
    without it, as KWRSADll reads it; anything that it would read otherwise is refused."""
    body = data[:-2] if data.endswith(b"\r\n") else data[:-1] if data.endswith(b"\n") else data
    if body[:1].isspace():
        raise Error("the input has white space before its Base64 text, where KWRSADll reads "
                    "no further; remove it")
    space = re.search(rb"\s", body)
    if space:
        raise Error(f"the input is not one line of Base64: it has a line break or a space after "
                    f"its first {space.start()} characters, where KWRSADll reads no further; "
                    "join its lines into one line")
    line = re.fullmatch(rb"([A-Za-z0-9+/]*)(={0,2})", body)
    if line is None:
        raise Error("the input is not Base64")
    run, padding_given = line.group(1), len(line.group(2))
    if len(run) % 4 == 1:
        raise Error(f"the input is not Base64: its final group is one character (its character "
                    f"{len(run)}), which holds no whole byte; the library drops such a "
                    "character, so it would read the text otherwise")
    if padding_given and (len(run) + padding_given) % 4:
        raise Error('the input is not Base64: its "=" padding does not fill its final group to '
                    "four characters")
    return base64.b64decode(run + b"=" * (-len(run) % 4), validate=True)
