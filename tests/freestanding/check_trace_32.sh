#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The 32-bit kernel stepped through by the tracer (trace_32.cpp): the traces of the cases of one
# length identical however their secret inputs differ, and the results those OpenSSL gives.
# With "planted", the program's planted leaks instead (a branch, a read at a secret address),
# which the tracer must report as differing traces: it does not pass everything.
#   check_trace_32.sh TRACER PROGRAM_32 REFERENCE SET [avx2]   SET: trace, trace-small, ...
#   check_trace_32.sh TRACER PROGRAM_32 planted
# Exits 77 (skipped) where the program is an AVX2 one and this CPU has no AVX2.
set -euo pipefail
tracer=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "${5:-}" = avx2 ] && ! grep -qw avx2 /proc/cpuinfo; then
  echo "skipped: this CPU has no AVX2, which $(basename "$program") runs"
  exit 77
fi
if [ "$3" = planted ]; then
  for leak in branch read; do
    status=0
    "$tracer" "$program" "trace-$leak" >/dev/null 2>"$work/report" || status=$?
    if [ "$status" -ne 1 ] || ! grep -q 'differs from the first case' "$work/report"; then
      cat "$work/report"
      echo "the planted leak by a $leak was not found (tracer's status $status)" >&2
      exit 1
    fi
    grep -m1 -A2 'differs from the first case' "$work/report"
  done
  echo "both planted leaks found: traces differ"
  exit 0
fi
reference=$3 set=$4
status=0
"$tracer" "$program" "$set" >"$work/got" 2>"$work/report" || status=$?
cat "$work/report"
if [ "$status" -ne 0 ]; then
  echo "the traces differ, or the tracing failed (status $status)" >&2
  exit 1
fi
"$reference" "$set" >"$work/want"
cmp "$work/got" "$work/want"
echo "$(wc -l <"$work/got") cases: traces identical at each length, OpenSSL's results"
