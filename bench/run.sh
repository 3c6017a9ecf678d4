#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and runs every benchmark: the native comparison with the floor and the generic path,
# the threads (beside a control with no OpenSSL), the memory soak, and the per-call figures of
# the 32-bit and 64-bit DLLs under Wine beside the native library, with what their per-call
# release of the thread's OpenSSL state costs (bench_pair).
#   bench/run.sh            the full run, as docs/performance.md reports it
#   bench/run.sh --brief    each benchmark once, briefly, to see that it still works
set -euo pipefail
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"  # caches live under it
cd "$(dirname "$0")/.."
brief=0
[ "${1:-}" = --brief ] && brief=1
export WINEDEBUG=-all WINEPREFIX=${KWRSA_WINEPREFIX:-$HOME/.cache/kwrsa/wine} WINEDLLOVERRIDES=mscoree,mshtml=

presets=(native)
if [ "${KWRSA_SKIP_WINDOWS:-0}" != 1 ]; then presets+=(win32 win64); fi
for preset in "${presets[@]}"; do
  cmake --preset "$preset" -DKWRSA_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$preset" --target bench_host bench_soak bench_threads $( [ "$preset" = native ] && echo bench_transforms bench_instructions || echo bench_pair ) >/dev/null
done

echo "== machine"
echo "$(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "OpenSSL (native): $(openssl version)"
echo

if [ "$brief" = 1 ]; then
  gbench=(--benchmark_min_time=0.001 --benchmark_repetitions=1)
  soak_calls=200
  thread_rounds=100
  rounds=1
  batches=1
  thread_calls=20
else
  gbench=()
  soak_calls=100000
  thread_rounds=5000
  rounds=7
  batches=15
  thread_calls=2000
fi

echo "== per call and threads (native, Google Benchmark)"
build/native/bin/bench_transforms --benchmark_color=false "${gbench[@]}" | sed -n '/^Per call/,$p'
echo
echo "== memory"
build/native/bin/bench_soak "$soak_calls" 1024
build/native/bin/bench_soak "$thread_rounds" 1024 threads
echo
echo "== library and floor per call: native"
build/native/bin/bench_host build/native/bin/KWRSADll.so "$rounds"
echo
echo "== threads beside a control with no OpenSSL: native"
build/native/bin/bench_threads build/native/bin/KWRSADll.so "$thread_calls"
if [ "$brief" = 0 ] && command -v valgrind >/dev/null; then
  echo
  echo "== instructions per call (callgrind, ten calls each; the fixed test keys)"
  printf '%-12s %5s %14s %14s %14s\n' export bits library floor library/floor
  count() {  # count BITS library|floor encode|decode: instructions per call
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect=kwrsa_measured \
      build/native/bin/bench_instructions build/native/bin/KWRSADll.so tests/data/keys "$@" 2>&1 |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | awk '{ printf "%.0f\n", $1 / 10 }'
  }
  for op in encode decode; do
    for bits in 1024 2048 4096; do
      lib=$(count "$bits" library "$op")
      flo=$(count "$bits" floor "$op")
      printf '%-12s %5s %14.0f %14.0f %14.3f\n' "$op" "$bits" "$lib" "$flo" "$(awk -v a="$lib" -v b="$flo" 'BEGIN { print a / b }')"
    done
  done
fi
for target in win32 win64; do
  [ -x "build/$target/bin/bench_host.exe" ] || continue
  wine=wine
  [ "$target" = win64 ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
  echo
  echo "== library and floor per call: $target DLL under Wine"
  "$wine" "build/$target/bin/bench_host.exe" KWRSADll.dll "$rounds"
  echo
  echo "== what the per-call release costs: $target DLL against the same DLL without it, under Wine"
  (cd "build/$target/bin" && "$wine" ./bench_pair.exe KWRSADll.dll KWRSADll-reference.dll "$batches")
  echo
  echo "== threads beside a control with no OpenSSL: $target DLL under Wine (Wine's heap serialises)"
  (cd "build/$target/bin" && "$wine" ./bench_threads.exe KWRSADll.dll "$thread_calls")
  echo
  echo "== memory: $target DLL under Wine, calls from short-lived threads"
  "$wine" "build/$target/bin/bench_soak.exe" "$thread_rounds" 1024 threads
done
