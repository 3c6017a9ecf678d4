#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The 32-bit kernel run natively over the edge cases of vector_exp_cases.h: each result line the
# one OpenSSL gives, the first differing case named.
#   check_edges_32.sh PROGRAM_32 REFERENCE [avx2]
# Exits 77 (skipped) where the program is an AVX2 one and this CPU has no AVX2.
set -euo pipefail
program=$1 reference=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "${3:-}" = avx2 ] && ! grep -qw avx2 /proc/cpuinfo; then
  echo "skipped: this CPU has no AVX2, which $(basename "$program") runs"
  exit 77
fi
"$program" edges >"$work/got"
"$reference" edges >"$work/want"
if ! cmp -s "$work/got" "$work/want"; then
  line=$(cmp "$work/got" "$work/want" | sed -n 's/.* line \([0-9]*\).*/\1/p' || true)
  what=$("$reference" edges-named | sed -n "${line:-1}p")
  echo "case ${line:-?} differs from OpenSSL's: $what" >&2
  echo "  got  $(sed -n "${line:-1}p" "$work/got" | cut -c1-120)" >&2
  echo "  want $(sed -n "${line:-1}p" "$work/want" | cut -c1-120)" >&2
  exit 1
fi
echo "$(wc -l <"$work/got") edge cases: OpenSSL's results"
