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

literal() { printf 'R"KWRSA(%s\n)KWRSA"' "$(cat "$1")"; }
repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }
# The private-key operation on a k-byte block, as Base64.
raw() { "$openssl" pkeyutl -decrypt -pkeyopt rsa_padding_mode:none -inkey "$1" -in "$2" | base64 -w0; }

echo "// Made by make_known_answers.sh from the fixed test-only keys and the openssl command line."
echo "// Published test keys: they protect nothing."
echo "const CheckKey kCheckKeys[] = {"
for bits in 1024 2048 4096; do
  k=$((bits / 8))
  key=$keys/rsa$bits.pem
  "$openssl" pkcs8 -topk8 -nocrypt -in "$key" -out "$tmp/p8.pem"
  "$openssl" pkey -in "$key" -pubout -out "$tmp/pub.pem"
  printf '    {%s,\n     %s,\n     %s,\n     %s,\n     {\n' "$bits" "$(literal "$key")" \
    "$(literal "$tmp/p8.pem")" "$(literal "$tmp/pub.pem")"
  # Padded: no text, one byte, the longest text (k - 12 bytes); each block written out (00 01,
  # FF octets, 00, the text) and put through the raw private-key operation.
  for length in 0 1 $((k - 12)); do
    head -c "$length" /dev/zero | tr '\0' 'K' >"$tmp/text"
    { printf '\x00\x01'; repeat '\377' $((k - 3 - length)); printf '\x00'; cat "$tmp/text"; } >"$tmp/block"
    printf '         {true, %s, "%s"},\n' "$length" "$(raw "$key" "$tmp/block")"
  done
  # Raw: the text and then zero bytes make the block; "0" keeps it below any modulus.
  for length in 0 1 "$k"; do
    { head -c "$length" /dev/zero | tr '\0' '0'; head -c $((k - length)) /dev/zero; } >"$tmp/block"
    printf '         {false, %s, "%s"},\n' "$length" "$(raw "$key" "$tmp/block")"
  done
  printf '     }},\n'
done
echo "};"
echo "const char kEncryptedCheckKey[] = $(literal "$keys/encrypted.p8.pem");"
