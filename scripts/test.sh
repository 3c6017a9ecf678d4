#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing and runs every check: the native suite, then the Windows DLLs under
# Wine. KWRSA_SKIP_WINDOWS=1 leaves the Windows builds out.
set -euo pipefail
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"  # caches live under it
cd "$(dirname "$0")/.."
jobs=$(nproc)

step() { printf '\n==== %s\n' "$*"; }

step "dependencies"
if [ "${KWRSA_SKIP_WINDOWS:-0}" = 1 ]; then
  if [ "${KWRSA_SKIP_SANITIZERS:-0}" = 1 ]; then
    bash scripts/install-deps.sh native
  else
    bash scripts/install-deps.sh fuzz
  fi
else
  bash scripts/install-deps.sh all
fi
bash scripts/install-deps.sh peers

step "native build and tests"
cmake --preset native
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

step "the README's Linux quick start and docs/building.md's installation, from their texts, beside a hand build in build/"
bash tests/scripts/check_demo.sh

# The two programs that replace OpenSSL's allocator count and inspect blocks themselves (one
# reads released blocks by design), and run under LeakSanitizer in the sanitizer build.
step "valgrind memcheck over the native suite: nothing definitely or indirectly lost"
for t in kwrsa_codec_tests kwrsa_export_tests kwrsa_blinding_tests; do
  valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect "build/native/bin/$t" --gtest_brief=1
done

step "valgrind memcheck: a private key's text and the blinding value decide no branch and no address (validation builds); the 32-bit vector kernels traced step by step, and over their edge cases"
for preset in constant-time constant-time-clang; do  # GCC's build, then Clang's
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

if [ "${KWRSA_SKIP_SANITIZERS:-0}" != 1 ]; then
  step "AddressSanitizer and UndefinedBehaviorSanitizer: the whole suite"
  cmake --preset sanitize
  cmake --build --preset sanitize -j "$jobs"
  ctest --preset sanitize -j "$jobs"

  step "fuzzing, ${KWRSA_FUZZ_SECONDS:-30} s a target"
  bash scripts/fuzz.sh
fi

if [ "${KWRSA_SKIP_WINDOWS:-0}" != 1 ]; then
  for target in win32 win64; do
    step "$target: OpenSSL, DLL and tests under Wine"
    cmake --workflow --preset "$target"
  done

  step "the DLLs' OpenSSL: only the pinned source, one build of an entry at a time"
  bash tests/scripts/check_build_openssl.sh

  step "release bundles: built, checked, their hosts under Wine, and built again elsewhere"
  cmake --workflow --preset release
  bash scripts/check-release.sh
  step "signed releases, with a throwaway CA"
  bash tests/release/check_signing.sh
fi

step "benchmarks, once and briefly (their times are not judged)"
bash bench/run.sh --brief
bash bench/peers.sh --brief

step "all checks passed"
