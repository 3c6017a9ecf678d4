#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes the known answers of "kwrsa check" as C++ (tools/kwrsa/known_answers.inc), from the
# fixed test-only keys and the openssl command line alone, so that the table never comes from
# the library it checks:
#   make_known_answers.sh OPENSSL > tools/kwrsa/known_answers.inc
# A test runs it again and compares, so the committed table cannot drift from what OpenSSL
# computes. PKCS #1 v1.5 block type 1 holds no random octets, so each answer is one text.
set -euo pipefail
openssl=$1
here=$(cd "$(dirname "$0")" && pwd)
keys=$here/../../tests/data/keys
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# shellcheck source=../../tests/data/reference_blocks.sh
. "$keys/../reference_blocks.sh"

echo "// Made by make_known_answers.sh from the fixed test-only keys and the openssl command line."
echo "// Published test keys: they protect nothing."
echo "const CheckKey kCheckKeys[] = {"
for bits in 1024 2048 4096; do
  k=$((bits / 8))
  key=$keys/rsa$bits.pem
  "$openssl" pkcs8 -topk8 -nocrypt -in "$key" -out "$tmp/p8.pem"
  "$openssl" pkey -in "$key" -pubout -out "$tmp/pub.pem"
  printf '    {%s,\n     %s,\n     %s,\n     %s,\n     {\n' "$bits" "$(pem_literal "$key")" \
    "$(pem_literal "$tmp/p8.pem")" "$(pem_literal "$tmp/pub.pem")"
  # Padded: no text, one byte, the longest text (k - 12 bytes); each block written out and put
  # through the raw private-key operation.
  for length in 0 1 $((k - 12)); do
    head -c "$length" /dev/zero | tr '\0' 'K' >"$tmp/text"
    type1_block "$k" "$tmp/text" >"$tmp/block"
    printf '         {true, %s, "%s"},\n' "$length" "$(raw_private "$key" "$tmp/block")"
  done
  # Raw: the text and then zero bytes make the block; "0" keeps it below any modulus.
  for length in 0 1 "$k"; do
    { head -c "$length" /dev/zero | tr '\0' '0'; head -c $((k - length)) /dev/zero; } >"$tmp/block"
    printf '         {false, %s, "%s"},\n' "$length" "$(raw_private "$key" "$tmp/block")"
  done
  printf '     }},\n'
done
echo "};"
echo "const char kEncryptedCheckKey[] = $(pem_literal "$keys/encrypted.p8.pem");"
# A key with the public exponent 3, which the library refuses both ways, and the text forged from
# its public key alone, which a decoder that took the key would give back as a sentence.
"$openssl" pkey -in "$keys/rsa2048-exponent-3.pem" -pubout -out "$tmp/e3.pub.pem"
echo "const char kExponent3PrivateKey[] = $(pem_literal "$keys/rsa2048-exponent-3.pem");"
echo "const char kExponent3PublicKey[] = $(pem_literal "$tmp/e3.pub.pem");"
echo "const char kExponent3Forged[] = \"$(bash "$keys/../forged_text.sh" "$openssl" "$tmp/e3.pub.pem")\";"
