# SPDX-License-Identifier: Apache-2.0
# The openssl command line's RSA blocks, for the scripts that make reference outputs independent
# of the library (sourced; $openssl names the command):
#   pem_literal FILE          the file's text as a C++ raw string literal
#   repeat CHAR N             N copies of a byte
#   raw_private KEY BLOCK     the private-key operation on a k-byte block, as Base64
#   type1_block K TEXTFILE    the PKCS #1 v1.5 block type 1 of the text: 00 01, FF octets, 00, text
pem_literal() { printf 'R"KWRSA(%s\n)KWRSA"' "$(cat "$1")"; }
repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }
raw_private() {
  "$openssl" pkeyutl -decrypt -pkeyopt rsa_padding_mode:none -inkey "$1" -in "$2" | base64 -w0
}
type1_block() {
  printf '\x00\x01'
  repeat '\377' $(($1 - 3 - $(stat -c %s "$2")))
  printf '\x00'
  cat "$2"
}
