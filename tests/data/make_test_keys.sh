#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Turns the test-only keys beside this script (keys/) into every form the tests use, with the
# reference outputs of the openssl command line for them, as a C++ fragment that the tests
# include:
#   make_test_keys.sh OPENSSL OUTPUT.inc
# The keys are fixed, so that no test depends on which key a machine happened to make. Every
# form made here from them is fixed too, but for the two encrypted keys' salts and IVs.
# The references are independent of the library: "openssl pkeyutl -sign" without a digest makes
# the PKCS #1 v1.5 block type 1 of its input (for inputs of up to 64 bytes, the longest it
# takes), and the private-key operation with rsa_padding_mode:none transforms a raw block. A
# longer padded text gets its block written out here (00 01, FF octets, 00, the text) and
# transformed raw; both ways must agree for a short text.
set -euo pipefail
openssl=$1
out=$2
keys=$(cd "$(dirname "$0")/keys" && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# shellcheck source=reference_blocks.sh
. "$(dirname "$keys")/reference_blocks.sh"
padded_reference() {  # padded_reference BITS TEXTFILE
  local k=$(( ($1 + 7) / 8 )) key="rsa$1.pem"
  type1_block "$k" "$2" > block.bin
  local built
  built=$(raw_private "$key" block.bin)
  if [ "$(stat -c %s "$2")" -le 64 ]; then
    local signed
    signed=$("$openssl" pkeyutl -sign -inkey "$key" -in "$2" | base64 -w0)
    [ "$signed" = "$built" ] || { echo "make_test_keys: block type 1 disagrees" >&2; exit 1; }
  fi
  echo "$built"
}

# Writes one reference row: key bits, padded, the text as written to the file, its length.
reference_row() {
  local bits=$1 mode=$2 file=$3 padded=true
  local b64 text
  if [ "$mode" = raw ]; then
    padded=false
    b64=$(raw_private "rsa$bits.pem" "$file")
  else
    b64=$(padded_reference "$bits" "$file")
  fi
  # Texts are printable ASCII and zero bytes; the zeros are written as escapes.
  text=$(od -An -v -tx1 "$file" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
  local literal=""
  for byte in $text; do literal+="\\x$byte"; done
  printf '    {%s, %s, std::string("%s", %s), "%s"},\n' \
    "$bits" "$padded" "$literal" "$(stat -c %s "$file")" "$b64"
}

# Each has the public exponent 65537.
sizes=(512 1024 2047 2048 3072 4096 8192)
for bits in "${sizes[@]}"; do
  cp "$keys/rsa$bits.pem" "rsa$bits.pem"
  "$openssl" pkcs8 -topk8 -nocrypt -in "rsa$bits.pem" -out "rsa$bits.p8.pem"
  "$openssl" rsa -in "rsa$bits.pem" -pubout -out "rsa$bits.pub.pem" 2>/dev/null
  "$openssl" rsa -in "rsa$bits.pem" -RSAPublicKey_out -out "rsa$bits.rsapub.pem" 2>/dev/null
done
cp "$keys/other.pem" "$keys/ec.pem" "$keys/ed25519.pem" .
cp "$keys/rsa4096-large-exponent.pem" large-exponent.pem
"$openssl" rsa -in large-exponent.pem -pubout -out large-exponent.pub.pem 2>/dev/null
cp "$keys/rsa2048-exponent-past-modulus.pem" exponent-past-modulus.pem
cp "$keys/rsa16392.pem" modulus-too-large.pem
"$openssl" rsa -in modulus-too-large.pem -pubout -out modulus-too-large.pub.pem 2>/dev/null
"$openssl" rsa -in exponent-past-modulus.pem -pubout -out exponent-past-modulus.pub.pem 2>/dev/null
"$openssl" rsa -in other.pem -pubout -out other.pub.pem 2>/dev/null
# Keys refused for their public exponent: 3, 65535 (the largest odd one not above 2^16), 65538
# and 0 (rsa2048.pem's numbers, as derive_keys.sh writes the even one).
cp "$keys/rsa2048-exponent-3.pem" exponent-3.pem
cp "$keys/rsa2048-exponent-65535.pem" exponent-65535.pem
cp "$keys/rsa2048-exponent-even.pem" exponent-even.pem
# shellcheck source=pkcs1_numbers.sh
. "$(dirname "$keys")/pkcs1_numbers.sh"
mapfile -t numbers < <(pkcs1_integers rsa2048.pem)  # version, n, e, d, p, q, dP, dQ, qInv
write_pkcs1 exponent-zero.pem "${numbers[1]}" 0 "${numbers[@]:3:6}"
for name in exponent-3 exponent-65535 exponent-even exponent-zero; do
  "$openssl" rsa -in "$name.pem" -pubout -out "$name.pub.pem" 2>/dev/null
done
"$openssl" ec -in ec.pem -out ec.legacy.pem 2>/dev/null
"$openssl" ec -in ec.pem -pubout -out ec.pub.pem 2>/dev/null
"$openssl" pkey -in ed25519.pem -pubout -out ed25519.pub.pem 2>/dev/null
# rsa2048.pem's numbers as an RSASSA-PSS key (PKCS #8 and SubjectPublicKeyInfo whose algorithm
# is RSASSA-PSS), so that only the algorithm can make a transform refuse it.
hex() { od -An -v -tx1 | tr -d ' \n'; }
printf 'asn1=SEQUENCE:info\n[info]\nversion=INTEGER:0\nalgorithm=SEQUENCE:pss\nkey=FORMAT:HEX,OCTETSTRING:%s\n[pss]\noid=OID:rsassaPss\n' \
  "$("$openssl" rsa -in rsa2048.pem -traditional -outform DER 2>/dev/null | hex)" > pss.conf
"$openssl" asn1parse -genconf pss.conf -noout -out pss.der
"$openssl" pkey -inform DER -in pss.der -out rsa-pss.pem
"$openssl" pkey -in rsa-pss.pem -pubout -out rsa-pss.pub.pem
# rsa2048.pem with the modulus of other.pem: read as a key like any other, but no public key
# undoes what its private operation makes, as with a damaged file.
bash "$(dirname "$keys")/foreign_modulus.sh" "$openssl" rsa2048.pem other.pem foreign-modulus.pem
"$openssl" pkcs8 -topk8 -v2 aes-256-cbc -passout pass:test-only -in rsa2048.pem \
  -out encrypted.p8.pem
"$openssl" rsa -traditional -aes128 -passout pass:test-only -in rsa2048.pem \
  -out encrypted.legacy.pem 2>/dev/null

{
  echo "// Made by make_test_keys.sh from tests/data/keys: test-only keys, never used elsewhere."
  echo "const TestKey kTestKeys[] = {"
  for bits in "${sizes[@]}"; do
    printf '    {%s,\n     %s,\n     %s,\n     %s,\n     %s},\n' "$bits" \
      "$(pem_literal "rsa$bits.pem")" "$(pem_literal "rsa$bits.p8.pem")" \
      "$(pem_literal "rsa$bits.pub.pem")" "$(pem_literal "rsa$bits.rsapub.pem")"
  done
  echo "};"
  echo
  echo "const ReferenceBlock kReferenceBlocks[] = {"
  for bits in "${sizes[@]}"; do
    k=$(( (bits + 7) / 8 ))
    printf 'hello' > t.bin; reference_row "$bits" pkcs1 t.bin
    : > t.bin; reference_row "$bits" pkcs1 t.bin
    repeat x $((k - 12)) > t.bin; reference_row "$bits" pkcs1 t.bin
    # Raw blocks are the text and then zero bytes; a leading "0" keeps them below any modulus.
    { printf '0123456789'; head -c $((k - 10)) /dev/zero; } > t.bin
    reference_row "$bits" raw t.bin
    { printf '0'; repeat y $((k - 1)); } > t.bin; reference_row "$bits" raw t.bin
  done
  echo "};"
  echo
  # A raw block with leading zero bytes, which no text can make (a text ends at its first zero).
  { head -c 7 /dev/zero; printf 'tail'; head -c $((256 - 11)) /dev/zero; } > t.bin
  printf 'const char kLeadingZerosBlock2048Base64[] = "%s";\n' "$(raw_private rsa2048.pem t.bin)"
  printf 'hello' > t.bin
  printf 'const char kLargeExponentHelloBase64[] = "%s";\n' \
    "$("$openssl" pkeyutl -sign -inkey large-exponent.pem -in t.bin | base64 -w0)"
  printf 'const char kModulusTooLargeHelloBase64[] = "%s";\n' \
    "$("$openssl" pkeyutl -sign -inkey modulus-too-large.pem -in t.bin | base64 -w0)"
  printf 'const char kExponent65535HelloBase64[] = "%s";\n' \
    "$("$openssl" pkeyutl -sign -inkey exponent-65535.pem -in t.bin | base64 -w0)"
  # Made from the public key alone.
  printf 'const char kForgedExponent3Base64[] = "%s";\n' \
    "$(bash "$(dirname "$keys")/forged_text.sh" "$openssl" exponent-3.pub.pem)"
  for name in other other.pub ec ec.legacy ec.pub ed25519 ed25519.pub rsa-pss rsa-pss.pub \
              encrypted.p8 encrypted.legacy foreign-modulus large-exponent \
              large-exponent.pub exponent-past-modulus exponent-past-modulus.pub \
              modulus-too-large modulus-too-large.pub exponent-3 exponent-3.pub \
              exponent-65535 exponent-65535.pub exponent-even exponent-even.pub exponent-zero \
              exponent-zero.pub; do
    ident=$(echo "$name" | sed -E 's/(^|[._-])([a-z0-9])/\U\2/g')
    printf 'const char k%sPem[] = %s;\n' "$ident" "$(pem_literal "$name.pem")"
  done
} > "$out.tmp"
mv "$out.tmp" "$out"
