#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets against the DLLs' OpenSSL and runs each for a bounded time; any
# finding fails the run.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   fuzz (default: KWRSA_FUZZ_SECONDS or 30 seconds each;
#                                           targets: base64 exports inverse pem
#                                           vector_exp)
#   scripts/fuzz.sh --merge [TARGET...]     add to the committed corpora what earlier runs found
# A run reads the committed corpora under tests/fuzz/corpus and never writes them: new inputs go
# to build/fuzz/corpus, which later runs start from too. --merge then copies into
# tests/fuzz/corpus only those inputs that reach code the committed ones do not (libFuzzer's
# -merge=1), so that every build's replay of the corpora (ctest: fuzz_*_corpus) keeps what the
# fuzzing found. KWRSA_FUZZ_JOBS=N fuzzes each target in N processes (libFuzzer's -fork=N).
set -euo pipefail
cd "$(dirname "$0")/.."
merge=0
if [ "${1:-}" = --merge ]; then
  merge=1
  shift
  seconds=0
else
  seconds=${1:-${KWRSA_FUZZ_SECONDS:-30}}
  [ $# -gt 0 ] && shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(base64 exports inverse pem vector_exp)

# The fuzzers link the OpenSSL that the DLLs hold (the pinned source, built natively and cached),
# so that fuzz_pem compares the library's reader with that OpenSSL's reader, not the system's.
openssl=$(bash scripts/build-openssl.sh native)
cmake --preset fuzz -U 'OPENSSL_*' -U 'LIB_EAY*' -U 'SSL_EAY*' -DOPENSSL_ROOT_DIR="$openssl" \
  -DOPENSSL_USE_STATIC_LIBS=TRUE >/dev/null
grep -q "^OPENSSL_CRYPTO_LIBRARY:FILEPATH=$openssl/" build/fuzz/CMakeCache.txt ||
  { echo "fuzz.sh: the fuzz build did not take the OpenSSL in $openssl" >&2; exit 1; }
echo "the fuzzers' OpenSSL: $(sed -n 's/^version=//p' "$openssl/kwrsa-openssl.txt"), as inside the DLLs"
cmake --build --preset fuzz

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  work=build/fuzz/corpus/$target
  committed=tests/fuzz/corpus/$target
  mkdir -p "$work" build/fuzz/findings
  if [ "$merge" = 1 ]; then
    before=$(find "$committed" -type f | wc -l)
    build/fuzz/bin/fuzz_$target -merge=1 -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
      "$committed" "$work" >build/fuzz/merge_$target.log 2>&1
    echo "fuzz_$target: $before inputs committed, $(find "$committed" -type f | wc -l) after the merge"
    continue
  fi
  echo "fuzz_$target: $seconds s"
  log=build/fuzz/fuzz_$target.log
  parallel=()
  [ "${KWRSA_FUZZ_JOBS:-1}" -gt 1 ] && parallel=(-fork="$KWRSA_FUZZ_JOBS")
  status=0
  build/fuzz/bin/fuzz_$target "${parallel[@]}" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ \
    "$work" "$committed" >"$log" 2>&1 || status=$?
  # The progress lines stay in the log; the summary and any finding are shown.
  grep -E '^(stat::|SUMMARY|INFO: Done)|ERROR|deadly|leak' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "fuzz_$target found a fault (exit $status); see build/fuzz/findings and $log" >&2
    exit 1
  fi
done
