# SPDX-License-Identifier: Apache-2.0
# A PKCS #1 private key's numbers, read and written with the openssl command line (sourced;
# $openssl names the command):
#   pkcs1_integers KEY.pem              its INTEGERs in hex, one a line: version, n, e, d, p, q,
#                                       dP, dQ, qInv
#   write_pkcs1 OUT.pem N E D P Q DP DQ QINV   those numbers (hex) as a PKCS #1 private key
pkcs1_integers() { "$openssl" asn1parse -in "$1" | awk -F: '/prim: INTEGER/ { print $NF }'; }
write_pkcs1() {
  local out=$1 work name
  shift
  work=$(mktemp -d)
  {
    printf 'asn1=SEQUENCE:key\n[key]\nversion=INTEGER:0\n'
    for name in n e d p q dp dq qinv; do printf '%s=INTEGER:0x%s\n' "$name" "$1"; shift; done
  } >"$work/key.conf"
  "$openssl" asn1parse -genconf "$work/key.conf" -noout -out "$work/key.der" &&
    {
      echo "-----BEGIN RSA PRIVATE KEY-----"
      base64 -w64 "$work/key.der"
      echo "-----END RSA PRIVATE KEY-----"
    } >"$out"
  local rc=$?
  rm -rf "$work"
  return "$rc"
}
