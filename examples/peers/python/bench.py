# SPDX-License-Identifier: Apache-2.0
"""The module's cost in process (see ./bench): the keys read once, then COUNT calls of each."""
import base64
import subprocess
import sys
import time

import kwrsadll_peer

private_path, public_path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
public = kwrsadll_peer.PublicKey(open(public_path, "rb").read(), public_path)
try:
    private = kwrsadll_peer.PrivateKey(open(private_path, "rb").read(), private_path)
except kwrsadll_peer.NotOffered:
    private = None


def mean_us(call):
    call()  # once before the clock, as a server's first request warms it
    start = time.perf_counter()
    for _ in range(count):
        call()
    return f"{(time.perf_counter() - start) / count * 1e6:.1f}"


if private is None:  # the text to decode made by openssl instead, before the clock
    encode_us = "-"
    text = base64.b64encode(subprocess.run(
        ["openssl", "pkeyutl", "-sign", "-inkey", private_path], input=b"hello",
        capture_output=True, check=True).stdout).decode()
else:
    encode_us = mean_us(lambda: private.encode(b"hello"))
    text = private.encode(b"hello")
decode_us = mean_us(lambda: public.decode(text))
print(encode_us, decode_us)
