#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes KEY's numbers with OTHER's modulus as a PKCS #1 private key: a key that reads like any
# other, but whose parts do not belong together, as in a damaged file. Both keys PKCS #1, of
# the same size.
#   foreign_modulus.sh OPENSSL KEY.pem OTHER.pem OUT.pem
set -euo pipefail
openssl=$1
integers() { "$openssl" asn1parse -in "$1" | awk -F: '/prim: INTEGER/ { print $NF }'; }
mapfile -t own < <(integers "$2")
mapfile -t foreign < <(integers "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  printf 'asn1=SEQUENCE:key\n[key]\nversion=INTEGER:0\nn=INTEGER:0x%s\n' "${foreign[1]}"
  i=2
  for name in e d p q dp dq qinv; do printf '%s=INTEGER:0x%s\n' "$name" "${own[$i]}"; i=$((i + 1)); done
} >"$work/key.conf"
"$openssl" asn1parse -genconf "$work/key.conf" -noout -out "$work/key.der"
{
  echo "-----BEGIN RSA PRIVATE KEY-----"
  base64 -w64 "$work/key.der"
  echo "-----END RSA PRIVATE KEY-----"
} >"$4"
