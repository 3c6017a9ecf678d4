#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds and runs every benchmark, and writes docs/performance.md from what this one run measured:
# the native comparison with the limit, the floor and the generic path, the inversion beside
# OpenSSL's, the threads (beside a control with no OpenSSL), the memory soak, instructions per call,
# and the 32-bit and 64-bit DLLs under Wine beside the native library, with what their per-call
# release of the thread's OpenSSL state costs (bench_pair); the 32-bit DLL without the library's
# vector exponentiation and with each of its kernels, beside the 64-bit DLL as it is and with
# OpenSSL's AVX-512 bits cleared (bench/openssl_no_avx512.cpp).
#   bench/run.sh            the full run; writes docs/performance.md
#   bench/run.sh --brief    each benchmark once, briefly, to see that it still works; writes
#                           build/bench/performance.md, whose figures mean nothing
# The document names the date, the machine, the commit measured (and whether the checkout had
# uncommitted changes) and the OpenSSL versions. Every run's raw outputs stay in
# build/bench/results.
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
  targets=(bench_host bench_inverse bench_soak bench_threads)
  if [ "$preset" = native ]; then targets+=(bench_transforms bench_instructions); else targets+=(bench_pair); fi
  if [ "$preset" = win64 ]; then
    targets+=(KWRSADll_no_avx512 bench_openssl_path bench_openssl_path_no_avx512)
  fi
  cmake --build --preset "$preset" --target "${targets[@]}" >/dev/null
done
if [ "${KWRSA_SKIP_WINDOWS:-0}" != 1 ]; then
  # The 32-bit DLL without the library's vector exponentiation (OpenSSL's own, of 32-bit words),
  # and with each of its kernels whatever the build's default, for the same host program to load:
  # KWRSADll-openssl-exp.dll, KWRSADll-sse2.dll, KWRSADll-avx2.dll.
  for variant in openssl-exp:-DKWRSA_VECTOR_EXP=OFF sse2:-DKWRSA_VECTOR_EXP_AVX2=OFF \
    avx2:-DKWRSA_VECTOR_EXP_AVX2=ON; do
    name=${variant%%:*}
    cmake --preset win32 -B "build/win32-$name" "${variant#*:}" -DKWRSA_BUILD_TESTS=OFF \
      -DKWRSA_BUILD_TOOLS=OFF -DKWRSA_BUILD_BENCH=OFF >/dev/null
    cmake --build "build/win32-$name" --target KWRSADll >/dev/null
    cp "build/win32-$name/bin/KWRSADll.dll" "build/win32/bin/KWRSADll-$name.dll"
  done
fi

results=build/bench/results
rm -rf "$results"
mkdir -p "$results"
# Runs a benchmark, showing its output and keeping it as results/NAME.
keep() {
  local name=$1
  shift
  echo "== $name"
  "$@" | tee "$results/$name"
  echo
}

if [ "$brief" = 1 ]; then
  gbench=(--benchmark_min_time=0.001 --benchmark_repetitions=1)
  soak_calls=200
  thread_rounds=100
  rounds=1
  batches=1
  thread_calls=20
  goal_rounds=1
else
  gbench=()
  soak_calls=100000
  thread_rounds=5000
  rounds=7
  batches=15
  thread_calls=2000
  goal_rounds=7
fi

{
  echo "date=$(date -u +%Y-%m-%d)"
  echo "cores=$(nproc)"
  echo "cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
  echo "system=$(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "compiler=$(c++ --version | head -n 1)"
  echo "openssl_native=$(openssl version)"
  commit=$(git rev-parse HEAD 2>/dev/null || echo unknown)
  echo "commit=$commit"
  if [ "$commit" != unknown ] && [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    echo "uncommitted=yes"
  else
    echo "uncommitted=no"
  fi
  for target in "${presets[@]}"; do
    [ "$target" = native ] && continue
    root=$(sed -n 's/^OPENSSL_ROOT_DIR:PATH=//p' "build/$target/CMakeCache.txt")
    echo "openssl_$target=$(sed -n 's/^package=//p' "$root/kwrsa-openssl.txt" 2>/dev/null)"
  done
  if command -v wine >/dev/null; then echo "wine=$(wine --version)"; fi
  # The vector features that decide which kernels run: the library's (AVX2, else SSE2) and the
  # 64-bit OpenSSL's (AVX2, and AVX-512 IFMA where the CPU has it).
  echo "cpu_features=$(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -xE 'sse2|avx2|avx512f|avx512ifma' | tr '\n' ' ' | sed 's/ $//')"
  # Whether the 32-bit DLL of the other tables (the win32 preset's build) has its AVX2 kernel.
  if [ -f build/win32/CMakeCache.txt ]; then
    echo "win32_avx2_kernel=$(sed -n 's/^KWRSA_VECTOR_EXP_AVX2:BOOL=//p' build/win32/CMakeCache.txt)"
  fi
  echo "brief=$brief"
} >"$results/machine"
cat "$results/machine"
echo

keep transforms sh -c 'build/native/bin/bench_transforms --benchmark_color=false "$@" | sed -n "/^Per call/,\$p"' \
  bench_transforms "${gbench[@]}"
keep soak build/native/bin/bench_soak "$soak_calls" 1024
keep soak_threads build/native/bin/bench_soak "$thread_rounds" 1024 threads
keep host_native build/native/bin/bench_host build/native/bin/KWRSADll.so "$rounds"
keep inverse_native build/native/bin/bench_inverse "$rounds"
keep threads_native build/native/bin/bench_threads build/native/bin/KWRSADll.so "$thread_calls"
if [ "$brief" = 0 ] && command -v valgrind >/dev/null; then
  count() {  # count BITS library|limit|floor encode|decode: instructions per call
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect=kwrsa_measured \
      build/native/bin/bench_instructions build/native/bin/KWRSADll.so tests/data/keys "$@" 2>&1 |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | awk '{ printf "%.0f\n", $1 / 10 }'
  }
  instructions() {
    printf '%-12s %5s %14s %14s %14s\n' export bits library limit floor
    for op in encode decode; do
      for bits in 1024 2048 4096; do
        printf '%-12s %5s %14s %14s %14s\n' "$op" "$bits" "$(count "$bits" library "$op")" \
          "$(count "$bits" limit "$op")" "$(count "$bits" floor "$op")"
      done
    done
  }
  keep instructions instructions
fi
if [ "${#presets[@]}" -gt 1 ]; then
  # One Wine server for the Windows runs, ended (if this script started it) by its process id.
  wineserver_state=$(mktemp "${TMPDIR:-/tmp}/kwrsa-bench-wineserver.XXXXXX")
  trap 'bash scripts/wineserver.sh stop "$wineserver_state"; rm -f "$wineserver_state"' EXIT
  bash scripts/wineserver.sh start "$wineserver_state"
fi
for target in "${presets[@]}"; do
  [ "$target" = native ] && continue
  wine=wine
  [ "$target" = win64 ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
  keep "host_$target" "$wine" "build/$target/bin/bench_host.exe" KWRSADll.dll "$rounds"
  if [ "$target" = win32 ]; then
    for name in openssl-exp sse2 avx2; do
      keep "host_win32_${name/-/_}" "$wine" build/win32/bin/bench_host.exe "KWRSADll-$name.dll" \
        "$rounds"
    done
  fi
  if [ "$target" = win64 ]; then
    # The same 64-bit DLL with OpenSSL's AVX-512 bits cleared, and which exponentiation OpenSSL
    # takes as each DLL is built: the run stops if the variant would still take an IFMA one.
    keep openssl_path_win64 "$wine" build/win64/bin/bench_openssl_path.exe
    keep openssl_path_win64_no_avx512 "$wine" build/win64/bin/bench_openssl_path_no_avx512.exe
    path=$(tr -d '\r' <"$results/openssl_path_win64_no_avx512")
    if ! grep -qx 'openssl_avx512ifma 0' <<<"$path" || ! grep -qx 'openssl_avxifma 0' <<<"$path"; then
      echo "bench/run.sh: the 64-bit DLL without AVX-512 would still use OpenSSL's IFMA code" >&2
      exit 1
    fi
    keep host_win64_no_avx512 "$wine" build/win64/bin/bench_host.exe KWRSADll-no-avx512.dll \
      "$rounds"
  fi
  if [ "$target" = win64 ]; then
    # The goal's measure: the 32-bit DLL with each kernel and the 64-bit DLL without AVX-512 in
    # turn, one process each, round after round, so that what the machine does in between (it is
    # shared) weighs on all of them alike; each round's ratios are taken within it.
    for round in $(seq "$goal_rounds"); do
      for name in avx2 sse2; do
        keep "goal_win32_${name}_$round" wine build/win32/bin/bench_host.exe "KWRSADll-$name.dll" 3 \
          encoders
      done
      keep "goal_win64_no_avx512_$round" "$wine" build/win64/bin/bench_host.exe \
        KWRSADll-no-avx512.dll 3 encoders
    done
  fi
  keep "inverse_$target" "$wine" "build/$target/bin/bench_inverse.exe" "$rounds"
  keep "pair_$target" sh -c 'cd "$1" && "$2" ./bench_pair.exe KWRSADll.dll KWRSADll-reference.dll "$3"' \
    pair "build/$target/bin" "$wine" "$batches"
  keep "threads_$target" sh -c 'cd "$1" && "$2" ./bench_threads.exe KWRSADll.dll "$3"' \
    threads "build/$target/bin" "$wine" "$thread_calls"
  keep "soak_$target" "$wine" "build/$target/bin/bench_soak.exe" "$thread_rounds" 1024 threads
done

out=docs/performance.md
[ "$brief" = 1 ] && out=build/bench/performance.md
/usr/bin/python3 bench/write_performance.py "$results" bench/performance.md.in "$out"
echo "wrote $out"
