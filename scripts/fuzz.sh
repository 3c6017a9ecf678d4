#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets and runs each for a bounded time; any finding fails the run.
#   scripts/fuzz.sh [SECONDS]     (default: KWRSA_FUZZ_SECONDS or 30 seconds each)
# The seed corpora under tests/fuzz/corpus are read, never written: new inputs go to
# build/fuzz/corpus, which later runs start from too. Fuzz for longer by naming more seconds,
# e.g. scripts/fuzz.sh 3600, or run a target by hand:
#   build/fuzz/bin/fuzz_exports -jobs=8 build/fuzz/corpus/exports tests/fuzz/corpus/exports
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${KWRSA_FUZZ_SECONDS:-30}}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in base64 exports pem; do
  work=build/fuzz/corpus/$target
  mkdir -p "$work" build/fuzz/findings
  echo "fuzz_$target: $seconds s"
  log=build/fuzz/fuzz_$target.log
  status=0
  build/fuzz/bin/fuzz_$target -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ \
    "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  # The progress lines stay in the log; the summary and any finding are shown.
  grep -E '^(stat::|SUMMARY|INFO: Done)|ERROR|deadly|leak' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "fuzz_$target found a fault (exit $status); see build/fuzz/findings and $log" >&2
    exit 1
  fi
done
