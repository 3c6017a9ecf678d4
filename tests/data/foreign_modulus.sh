#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes KEY's numbers with OTHER's modulus as a PKCS #1 private key: a key that reads like any
# other, but whose parts do not belong together, as in a damaged file. Both keys PKCS #1, of
# the same size.
#   foreign_modulus.sh OPENSSL KEY.pem OTHER.pem OUT.pem
set -euo pipefail
openssl=$1
# shellcheck source=pkcs1_numbers.sh
. "$(dirname "$0")/pkcs1_numbers.sh"
mapfile -t own < <(pkcs1_integers "$2")
mapfile -t foreign < <(pkcs1_integers "$3")
write_pkcs1 "$4" "${foreign[1]}" "${own[@]:2}"
