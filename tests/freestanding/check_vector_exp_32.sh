#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The 32-bit kernel under valgrind's x86 memcheck: no report (a branch or an address decided by
# a secret input), and the results OpenSSL gives for the same cases.
#   check_vector_exp_32.sh VALGRIND PROGRAM_32 REFERENCE
set -euo pipefail
valgrind=$1 program=$2 reference=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$valgrind" --quiet --error-exitcode=1 --track-origins=yes "$program" >"$work/got"
"$reference" >"$work/want"
cmp "$work/got" "$work/want"
echo "$(wc -l <"$work/got") cases: no report, OpenSSL's results"
