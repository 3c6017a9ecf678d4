#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Derives from keys/rsa2048.pem the fixed test keys that are its numbers changed in a known way,
# and writes them into FOLDER (keys/ by default). Run once; the keys are committed, and a test
# derives them again into another folder and compares:
#   derive_keys.sh OPENSSL [FOLDER]
#   rsa2048-damaged-coefficient.pem  bit 0 of the CRT coefficient (qInv) flipped
#   rsa2048-damaged-dp.pem           bit 0 of dP flipped
#       A private operation through the CRT with either gives a result that is right modulo q
#       and wrong modulo p: handed out unchecked, gcd(s^e - m, n) is q.
#   rsa2048-exponent-33-bits.pem     the primes of rsa2048.pem with the public exponent
#       2^32 + 15 (a prime) and the private values that go with it: a key that KWRSADll takes
#       and Go's crypto/rsa refuses (it takes public exponents of at most 2^31 - 1).
#   rsa2048-exponent-even.pem        rsa2048.pem's numbers with the public exponent 65538: no RSA
#       key has an even exponent (p - 1 is even), so this one exists only to be refused.
set -euo pipefail
openssl=$1
data=$(cd "$(dirname "$0")" && pwd)
out=${2:-$data/keys}
# shellcheck source=pkcs1_numbers.sh
. "$data/pkcs1_numbers.sh"
mapfile -t v < <(pkcs1_integers "$data/keys/rsa2048.pem")  # version, n, e, d, p, q, dP, dQ, qInv
flip() { printf '%s%X' "${1%?}" $((0x${1: -1} ^ 1)); }   # bit 0 of a hex number
write_pkcs1 "$out/rsa2048-damaged-coefficient.pem" "${v[@]:1:7}" "$(flip "${v[8]}")"
write_pkcs1 "$out/rsa2048-damaged-dp.pem" "${v[@]:1:5}" "$(flip "${v[6]}")" "${v[@]:7:2}"
read -r e d dp dq qinv < <(python3 - "${v[4]}" "${v[5]}" <<'PY'
import math, sys
p, q = (int(x, 16) for x in sys.argv[1:])
e = 2**32 + 15
d = pow(e, -1, math.lcm(p - 1, q - 1))
print(*(f"{x:X}" for x in (e, d, d % (p - 1), d % (q - 1), pow(q, -1, p))))
PY
)
write_pkcs1 "$out/rsa2048-exponent-33-bits.pem" "${v[1]}" "$e" "$d" "${v[4]}" "${v[5]}" \
  "$dp" "$dq" "$qinv"
write_pkcs1 "$out/rsa2048-exponent-even.pem" "${v[1]}" 10002 "${v[@]:3:6}"
