# SPDX-License-Identifier: Apache-2.0
"""Python 3 with the cryptography package as KWRSADll's other side (run: see ./run).

Encode, padded: RSAPrivateKey.sign(text, PKCS1v15(), NoDigestInfo()), which makes the PKCS #1
v1.5 block type 1 over the text itself, where the installed cryptography has NoDigestInfo (a
later release than Debian 12's 38.0.4); checked, before it is printed, by the public power on the
public numbers. Where cryptography has no NoDigestInfo, and for the raw form always, and for a
key of more than two primes (which cryptography does not load), this side exits with 2 and
points to KWRSADll itself, loaded through ctypes: cryptography makes no block type 1 without a
DigestInfo there, nor any raw private-key operation, and a private-key operation is never
written by hand.

Decode: cryptography has no raw public-key operation, and its padded one
(recover_data_from_signature) takes no empty text in cryptography 48, so the public power is
taken here on the public numbers (pow(c, e, n)), and block type 1 read as OpenSSL reads it.

Both sides refuse the keys that KWRSADll refuses, the Base64 text that KWRSADll would read
otherwise than as one line, and tell every failure in a message.
"""
import base64
import errno
import os
import re
import sys

from cryptography.exceptions import UnsupportedAlgorithm
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

try:
    from cryptography.hazmat.primitives.asymmetric.utils import NoDigestInfo
    NO_DIGEST_INFO = NoDigestInfo()
except ImportError:  # cryptography before NoDigestInfo: no algorithm means no DigestInfo
    NO_DIGEST_INFO = None

NOT_OFFERED = 2
# The most read of the key file and of standard input, as kwrsa reads: no key or text comes near
# it (a 16384-bit private key is about 13 KB), so /dev/zero or a wrong file costs no more.
LIMIT = 1024 * 1024
TOO_LARGE = "it holds more than 1 MiB, which no key or text comes near (this side reads no further)"
USAGE = "usage: run encode|decode --key KEY.pem [--no-padding]"
PRIVATE_LABELS = ("RSA PRIVATE KEY", "PRIVATE KEY")
PUBLIC_LABELS = ("PUBLIC KEY", "RSA PUBLIC KEY")


class Failure(Exception):
    def __init__(self, message, code=1):
        super().__init__(message)
        self.code = code


def cause(error):
    """An OSError's cause in the words the other counterparts use."""
    return {errno.ENOENT: "no such file", errno.EISDIR: "it is a folder",
            errno.EACCES: "permission denied", errno.EBADF: "it is not open"}.get(
                error.errno, error.strerror or str(error))


CERTIFICATE_LABELS = ("CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE")


def key_block(path, text, private):
    """The first PEM block of text of the kind this side needs, as KWRSADll takes it: the other
    blocks (a certificate, the other side's key) are passed over, and named only when none fits."""
    wanted = PRIVATE_LABELS + ("ENCRYPTED PRIVATE KEY",) if private else PUBLIC_LABELS
    other, certificate, any_block, at = None, False, False, 0
    while True:
        begin = re.compile(rb"-----BEGIN ([^\r\n-]*)-----").search(text, at)
        if begin is None:
            break
        any_block = True
        label = begin.group(1).decode("latin-1")
        end = text.find(b"-----END " + begin.group(1) + b"-----", begin.end())
        if end < 0:
            raise Failure(f"the PEM block of {path} is damaged: no END line closes it")
        at = end + len(begin.group(1)) + 14
        if label in wanted:
            # A header (a line with a colon before the body, such as Proc-Type) is refused, as
            # KWRSADll refuses it: legacy encryption, or headers of another kind.
            header = text[begin.end():end]
            if label == "ENCRYPTED PRIVATE KEY" or b"ENCRYPTED" in header:
                raise Failure(f"the key in {path} is encrypted; KWRSADll and this side take "
                              f"unencrypted keys only (openssl pkey -in {path} -out PLAIN.pem "
                              "takes the password off)")
            if b":" in header:
                raise Failure(f"the key block of {path} has PEM headers (such as Proc-Type or "
                              "Comment), which KWRSADll refuses")
            return text[begin.start():at]
        certificate |= label in CERTIFICATE_LABELS
        kind = re.fullmatch(r"(?:(.*) )?(PRIVATE|PUBLIC) KEY", label)
        if other is None and kind:
            other = kind.groups()
    if not any_block:
        raise Failure(f"no PEM block was found in {path}")
    if other and (other[1] == "PRIVATE") == private and other[0] not in (None, "RSA"):
        raise Failure(f"the key in {path} is not an RSA key: its type is {other[0]}")
    if other and other[1] == "PUBLIC":
        raise Failure(f"{path} holds a public key, where encoding needs the private key")
    if other:
        raise Failure(f"{path} holds a private key, where decoding needs the public key")
    if certificate and not private:
        raise Failure(f"{path} holds a certificate, not a public key block: openssl x509 -in "
                      f"{path} -pubkey -noout -out PUBLIC.pem takes its public key out")
    if certificate:
        raise Failure(f"{path} holds a certificate, which carries a public key only, where "
                      "encoding needs the private key")
    raise Failure(f"{path} holds PEM blocks, but no key (a key block is labelled "
                  + ("RSA PRIVATE KEY or PRIVATE KEY)" if private else "PUBLIC KEY or RSA PUBLIC KEY)"))


def more_than_two_primes(block):
    """Whether a private key block that cryptography refused is an RSAPrivateKey of version 1
    (more than two primes), read only as far as its version: this picks the words of a refusal
    that cryptography has made, and takes or refuses nothing itself."""
    try:
        der = base64.b64decode(b"".join(block.splitlines()[1:-1]))

        def header(at):  # the tag's content offset and length at at
            length, at = der[at + 1], at + 2
            if length & 0x80:
                size = length & 0x7F
                length, at = int.from_bytes(der[at:at + size], "big"), at + size
            return at, length

        at, _ = header(0)                            # RSAPrivateKey or PrivateKeyInfo
        if block.startswith(b"-----BEGIN PRIVATE KEY"):
            at, length = header(at)                  # its version
            at, length = header(at + length)         # the AlgorithmIdentifier, passed over
            at, _ = header(at + length)              # the OCTET STRING
            at, _ = header(at)                       # RSAPrivateKey
        return der[at:at + 3] == b"\x02\x01\x01"
    except (IndexError, ValueError):
        return False


def refusal(n, e):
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
                "a smaller or an even one a text can be made without the private key")
    return None


def refuse(path, numbers):
    refused = refusal(numbers.n, numbers.e)
    if refused:
        raise Failure(f"the key in {path} is refused on both sides, as KWRSADll refuses it: "
                      f"{refused}")


def read_key(path, private):
    """The RSA key of path, read as KWRSADll reads it, or a Failure that names the cause."""
    try:
        with open(path, "rb") as f:
            text = f.read(LIMIT + 1)
    except OSError as e:
        raise Failure(f"cannot read the key file {path}: {cause(e)}") from None
    if len(text) > LIMIT:
        raise Failure(f"cannot read the key file {path}: {TOO_LARGE}")
    block = key_block(path, text, private)
    try:
        if private:
            # KWRSADll's rules first: cryptography's own check of a private key's parts, as it
            # loads it, takes over a minute for a key of 16392 bits, which they refuse, and
            # calls a key with an even exponent damaged. (Only the encoder reads a private key,
            # and only where cryptography has NoDigestInfo, which comes after
            # unsafe_skip_rsa_key_validation.)
            unchecked = serialization.load_pem_private_key(
                block, password=None, unsafe_skip_rsa_key_validation=True)
            if isinstance(unchecked, rsa.RSAPrivateKey):
                refuse(path, unchecked.public_key().public_numbers())
            key = serialization.load_pem_private_key(block, password=None)
        else:
            key = serialization.load_pem_public_key(block)
    except UnsupportedAlgorithm:
        raise Failure(f"the key in {path} is not an RSA key") from None
    except ValueError as e:
        if private and more_than_two_primes(block):
            raise Failure("Python's cryptography takes no RSA private key of more than two "
                          f"primes, as the key in {path} is, which KWRSADll takes. Encode with "
                          "KWRSADll itself: the Linux library KWRSADll.so through ctypes, as "
                          "examples/python_host/kwrsa_host.py does", NOT_OFFERED) from None
        # cryptography checks a private key's parts as it loads it.
        if private and e.args and e.args[0] == "Invalid private key":
            raise Failure(f"the private key in {path}: its parts do not belong together "
                          "(cryptography: Invalid private key), as in a damaged key file") from None
        raise Failure(f"the PEM block of {path} could not be read as a key: {e}") from None
    if not isinstance(key, rsa.RSAPrivateKey if private else rsa.RSAPublicKey):
        raise Failure(f"the key in {path} is not an RSA key")
    numbers = key.public_key().public_numbers() if private else key.public_numbers()
    refuse(path, numbers)
    return key, numbers


def read_stdin():
    try:
        chunks, size = [], 0
        while size <= LIMIT:
            chunk = os.read(0, min(65536, LIMIT + 1 - size))
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)
            size += len(chunk)
    except OSError as e:
        raise Failure(f"cannot read standard input: {cause(e)}") from None
    raise Failure(f"cannot read standard input: {TOO_LARGE}")


def write_stdout(data):
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(1, view):]
    except OSError as e:
        raise Failure(f"cannot write standard output: {cause(e)}") from None


def base64_line(data):
    """The block of one line of Base64 (one final LF or CRLF may follow), with its "=" padding or
    without it, as KWRSADll reads it; anything that it would read otherwise is refused."""
    body = data[:-2] if data.endswith(b"\r\n") else data[:-1] if data.endswith(b"\n") else data
    if body[:1].isspace():
        raise Failure("the input has white space before its Base64 text, where KWRSADll reads "
                      "no further; remove it")
    space = re.search(rb"\s", body)
    if space:
        raise Failure(f"the input is not one line of Base64: it has a line break or a space after "
                      f"its first {space.start()} characters, where KWRSADll reads no further; "
                      "join its lines into one line")
    line = re.fullmatch(rb"([A-Za-z0-9+/]*)(={0,2})", body)
    if line is None:
        raise Failure("the input is not Base64")
    run, padding_given = line.group(1), len(line.group(2))
    if len(run) % 4 == 1:
        raise Failure(f"the input is not Base64: its final group is one character (its character "
                      f"{len(run)}), which holds no whole byte; the library drops such a "
                      "character, so it would read the text otherwise")
    if padding_given and (len(run) + padding_given) % 4:
        raise Failure('the input is not Base64: its "=" padding does not fill its final group to '
                      "four characters")
    return base64.b64decode(run + b"=" * (-len(run) % 4), validate=True)


def not_offered(what):
    return Failure(f"Python's cryptography has no private-key operation for this: it makes no "
                   f"{what}. Encode with KWRSADll itself: the Linux library KWRSADll.so through "
                   "ctypes, as examples/python_host/kwrsa_host.py does", NOT_OFFERED)


def padded_block(text, k):
    """The PKCS #1 v1.5 block type 1 of text: 00 01, FF bytes, 00, the text."""
    return b"\x00\x01" + b"\xff" * (k - 3 - len(text)) + b"\x00" + text


def encode(key_path, raw):
    if raw or NO_DIGEST_INFO is None:  # nothing to encode with, whatever the key
        raise not_offered("raw RSA" if raw else
                          "PKCS #1 v1.5 block type 1 without a DigestInfo before NoDigestInfo")
    key, numbers = read_key(key_path, True)
    k = (numbers.n.bit_length() + 7) // 8
    text = read_stdin()
    if b"\0" in text:
        raise Failure(f"the text holds a zero byte (byte {text.index(0) + 1} of {len(text)}); the "
                      "library takes the bytes after a text's first zero byte as zero, so it "
                      "would encode something else")
    # The library's longest padded text: k - 12 bytes, at least nine FF bytes in its block.
    if len(text) > k - 12:
        raise Failure(f"the text is {len(text)} bytes, and this key takes at most {k - 12} with "
                      "padding")
    signature = key.sign(text, padding.PKCS1v15(), NO_DIGEST_INFO)
    # Its result checked before it is handed out, as KWRSADll checks its own: the public power
    # gives the block back (recover_data_from_signature takes no empty text in cryptography 48).
    back = pow(int.from_bytes(signature, "big"), numbers.e, numbers.n)
    if back.to_bytes(k, "big") != padded_block(text, k):
        raise Failure("the private-key operation's result does not come back under the public "
                      "key: the private key's parts do not belong together, as in a damaged "
                      "key file")
    write_stdout(base64.b64encode(signature) + b"\n")


def decode(key_path, raw):
    key, numbers = read_key(key_path, False)
    k = (numbers.n.bit_length() + 7) // 8
    block = base64_line(read_stdin())
    if not 1 <= len(block) <= k:
        raise Failure(f"the input decodes to {len(block)} bytes; this key's blocks are {k}")
    c = int.from_bytes(block, "big")  # a shorter block is the same number with zero bytes before
    if c >= numbers.n:
        raise Failure("the input is not the Base64 text of one block for this key: read as a "
                      "number, its block is not below the key's modulus")
    # cryptography has no raw public-key operation, and its padded one takes no empty text in
    # 48: the public power is taken here on the public numbers, and the padding read as
    # OpenSSL reads block type 1 (00 01, at least eight FF bytes, 00, the text).
    out = pow(c, numbers.e, numbers.n).to_bytes(k, "big")
    if raw:
        out = out.rstrip(b"\0")  # the encoder put zero bytes after the text to fill the block
    else:
        padded = re.fullmatch(rb"\x00\x01(\xff{8,})\x00(.*)", out, re.DOTALL)
        if padded is None:
            raise Failure("the text is not a PKCS #1 v1.5 block type 1 under this key")
        out = padded.group(2)
    write_stdout(out)


def usage(problem):
    return Failure(f"{problem} ({USAGE})")


def main(argv):
    """The command, then its options in any order, --key=FILE for --key FILE, as kwrsa takes
    them."""
    if len(argv) < 2 or argv[1] not in ("encode", "decode"):
        raise usage(f"unknown command {argv[1]}" if len(argv) > 1 else "no command given")
    key, raw, args = None, False, iter(argv[2:])
    for arg in args:
        if arg == "--key" or arg.startswith("--key="):
            if key is not None:
                raise usage("--key is given more than once")
            key = next(args, "") if arg == "--key" else arg[len("--key="):]
            if not key:
                raise usage("--key needs a file")
        elif arg == "--no-padding":
            raw = True
        elif arg.startswith("-"):
            raise usage(f"unknown option {arg}")
        else:
            raise usage(f"unexpected argument {arg}: the input comes on standard input")
    if key is None:
        raise usage("--key is required")
    (encode if argv[1] == "encode" else decode)(key, raw)


if __name__ == "__main__":
    try:
        main(sys.argv)
    except Failure as failure:
        print(f"python peer: {failure}", file=sys.stderr)
        sys.exit(failure.code)
    except Exception as error:  # the platform's own error: told in one line, never as a traceback
        print(f"python peer: {type(error).__name__}: {error}", file=sys.stderr)
        sys.exit(1)
