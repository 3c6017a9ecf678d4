# SPDX-License-Identifier: Apache-2.0
"""The command line of the Python counterpart (run: see ./run), over the module kwrsadll_peer:
it reads the key file and standard input, as kwrsa reads them, and writes standard output."""
import errno
import os
import sys

import kwrsadll_peer

NOT_OFFERED = 2
# The most read of the key file and of standard input, as kwrsa reads: no key or text comes near
# it (a 16384-bit private key is about 13 KB), so /dev/zero or a wrong file costs no more.
LIMIT = 1024 * 1024
TOO_LARGE = "it holds more than 1 MiB, which no key or text comes near (this side reads no further)"
USAGE = "usage: run encode|decode --key KEY.pem [--no-padding]"
Failure = kwrsadll_peer.Error


def cause(error):
    """An OSError's cause in the words the other counterparts use."""
    return {errno.ENOENT: "no such file", errno.EISDIR: "it is a folder",
            errno.EACCES: "permission denied", errno.EBADF: "it is not open"}.get(
                error.errno, error.strerror or str(error))


def read_key_file(path):
    try:
        with open(path, "rb") as f:
            text = f.read(LIMIT + 1)
    except OSError as e:
        raise Failure(f"cannot read the key file {path}: {cause(e)}") from None
    if len(text) > LIMIT:
        raise Failure(f"cannot read the key file {path}: {TOO_LARGE}")
    return text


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


def encode(key_path, raw):
    kwrsadll_peer.check_encoder(not raw)  # before the key: nothing to encode with, whatever it is
    key = kwrsadll_peer.PrivateKey(read_key_file(key_path), key_path)
    write_stdout(key.encode(read_stdin(), padding=not raw).encode("ascii") + b"\n")


def decode(key_path, raw):
    key = kwrsadll_peer.PublicKey(read_key_file(key_path), key_path)
    write_stdout(key.decode(read_stdin(), padding=not raw))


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
    except kwrsadll_peer.Error as failure:
        print(f"python peer: {failure}", file=sys.stderr)
        sys.exit(NOT_OFFERED if isinstance(failure, kwrsadll_peer.NotOffered) else 1)
    except Exception as error:  # the platform's own error: told in one line, never as a traceback
        print(f"python peer: {type(error).__name__}: {error}", file=sys.stderr)
        sys.exit(1)
