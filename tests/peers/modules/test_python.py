# SPDX-License-Identifier: Apache-2.0
"""The Python counterpart as a server imports it, after pip has installed it:
    test_python.py VERSION PRIVATE.pem PUBLIC.pem TEXTS
TEXTS holds lines "TEXT BASE64", each the library's padded text of TEXT under the key."""
import concurrent.futures
import importlib.metadata
import sys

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


def both_ways(i):
    text, b64 = pairs[i % len(pairs)]
    return public.decode(b64) == text.encode() and (
        private is None or public.decode(private.encode(text.encode())) == text.encode())


with concurrent.futures.ThreadPoolExecutor(8) as pool:
    check("eight threads at once on one key object, both ways",
          all(pool.map(both_ways, range(400))))
print(f"python module: {len(passed)} passed, {len(failed)} failed")
sys.exit(1 if failed else 0)
