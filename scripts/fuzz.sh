#!/usr/bin/env bash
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
for target in base64 exports; do
  work=build/fuzz/corpus/$target
  mkdir -p "$work" build/fuzz/findings
  echo "fuzz_$target: $seconds s"
  build/fuzz/bin/fuzz_$target -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ \
    "$work" "tests/fuzz/corpus/$target" 2>&1 | grep -E '^(stat::|==|SUMMARY|INFO: (Running|Done)|.*(ERROR|crash|leak|deadly))' || true
  # grep hides the progress lines; the fuzzer's own exit status decides.
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz_$target found a fault; see build/fuzz/findings" >&2; exit 1; }
done
