#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The 32-bit inversion (inverse_32.cpp) under valgrind's x86 memcheck, or stepped through by the
# tracer (trace_32.cpp): no report, or the traces of each length identical; and every line's
# inverse the one Python's pow(x, -1, m) gives, "-" exactly where there is none.
#   check_inverse_32.sh memcheck VALGRIND PROGRAM_32
#   check_inverse_32.sh trace TRACER PROGRAM_32 [avx2]
# Exits 77 (skipped) where the program is an AVX2 one and this CPU has no AVX2.
set -euo pipefail
mode=$1 tool=$2 program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "${4:-}" = avx2 ] && ! grep -qw avx2 /proc/cpuinfo; then
  echo "skipped: this CPU has no AVX2, which $(basename "$program") runs"
  exit 77
fi
if [ "$mode" = memcheck ]; then
  "$tool" --quiet --error-exitcode=1 --track-origins=yes "$program" >"$work/got"
else
  status=0
  "$tool" "$program" trace >"$work/got" 2>"$work/report" || status=$?
  cat "$work/report"
  if [ "$status" -ne 0 ]; then
    echo "the traces differ, or the tracing failed (status $status)" >&2
    exit 1
  fi
fi
python3 - "$work/got" <<'PY'
import sys
lines = open(sys.argv[1]).read().split("\n")[:-1]
for line in lines:
    m, x, inverse = line.split()
    m, x = int(m, 16), int(x, 16)
    try:
        want = "%0*x" % (2 * ((m.bit_length() + 7) // 8), pow(x, -1, m))
    except ValueError:
        want = "-"
    if inverse != want:
        sys.exit(f"m {m:x}, x {x:x}: {inverse}, where {want} is right")
if not lines:
    sys.exit("no case ran")
print(f"{len(lines)} cases: the inverses Python gives")
PY
