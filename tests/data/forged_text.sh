#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes, from an RSA public key with the exponent 3 alone, a text that a decoder which takes that
# exponent decodes to "PAY 1000000 EUR TO MALLORY;" (read as a string), and prints its Base64:
#   forged_text.sh OPENSSL PUBLIC.pem
# The text is the integer cube root, rounded up, of a k-byte block that starts as a padded one
# (00 01, eight FF octets, 00, the sentence) and then holds zero bytes. Its cube is below the
# modulus, so raising it to the exponent reduces nothing: the cube is the block, but for its low
# bytes, which take whatever the root gives. No private key plays a part (Bleichenbacher's
# forgery of 2006); with an exponent above 2^16 no such root is short enough.
set -euo pipefail
openssl=$1
text=$("$openssl" rsa -pubin -in "$2" -noout -text 2>/dev/null)
modulus=$("$openssl" rsa -pubin -in "$2" -noout -modulus 2>/dev/null)
exponent=$(sed -n 's/^Exponent: \([0-9]*\) .*/\1/p' <<<"$text")
python3 - "${modulus#Modulus=}" "$exponent" <<'PY'
import base64, sys
n, e = int(sys.argv[1], 16), int(sys.argv[2])
if e != 3:
    sys.exit(f"forged_text.sh: the public exponent is {e}, not 3")
k = (n.bit_length() + 7) // 8
sentence = b"PAY 1000000 EUR TO MALLORY;"
head = b"\x00\x01" + b"\xff" * 8 + b"\x00" + sentence
m = int.from_bytes(head + bytes(k - len(head)), "big")
x = 1 << -(-m.bit_length() // 3)  # above the root: Newton's steps go down to it
while True:
    y = (2 * x + m // (x * x)) // 3
    if y >= x:
        break
    x = y
while x ** 3 < m:
    x += 1
cube = (x ** 3).to_bytes(k, "big")
# The root adds less than 3x^2 + 3x + 1 to the block, far below the zero byte after the sentence.
if x ** 3 >= n or cube[: len(head) + 1] != head + b"\x00":
    sys.exit("forged_text.sh: the cube does not start with the block")
print(base64.b64encode(x.to_bytes(k, "big")).decode())
PY
