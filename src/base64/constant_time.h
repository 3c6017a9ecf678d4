// SPDX-License-Identifier: Apache-2.0
// Constant-flow helpers for text that is a secret (a private key's PEM body): masks computed
// with arithmetic alone, so that a secret byte decides no branch and no memory address, and the
// one way a fact about such a byte becomes something code may branch on: declassify(), called
// only for facts that the format makes public, each call saying why.
//
// With KWRSA_CONSTANT_TIME_VALIDATION the helpers speak to valgrind's memcheck, as the ctgrind
// method does: a test marks the secret bytes undefined (classify), memcheck then reports every
// branch and every address that depends on them, and declassify marks a public fact defined.
// Without it nothing of valgrind is built in, and declassify is the identity.
#ifndef KWRSA_CONSTANT_TIME_H
#define KWRSA_CONSTANT_TIME_H

#include <cstddef>
#include <cstdint>

#ifdef KWRSA_CONSTANT_TIME_VALIDATION
#include <valgrind/memcheck.h>
#endif

namespace kwrsa::ct {

// All ones or zero.
using Mask = std::uint32_t;

// Hides a value from the optimiser, so that it cannot turn a mask back into a branch.
template <typename T>
inline T barrier(T m) {
#if defined(__GNUC__) || defined(__clang__)
  __asm__("" : "+r"(m));
#endif
  return m;
}

// All ones when x is zero.
inline Mask is_zero(std::uint32_t x) { return barrier(0u - ((~x & (x - 1)) >> 31)); }
inline Mask equal(std::uint32_t a, std::uint32_t b) { return is_zero(a ^ b); }
// All ones when lo <= c <= hi, for c, lo and hi below 2^31.
inline Mask in_range(std::uint32_t c, std::uint32_t lo, std::uint32_t hi) {
  return barrier(((c - lo) | (hi - c)) >> 31) - 1;
}

// Marks a fact computed from secret bytes as public: only for facts the format makes public.
template <typename T>
inline T declassify(T value) {
#ifdef KWRSA_CONSTANT_TIME_VALIDATION
  VALGRIND_MAKE_MEM_DEFINED(&value, sizeof value);
#endif
  return value;
}
inline void declassify(const void *p, std::size_t n) {
#ifdef KWRSA_CONSTANT_TIME_VALIDATION
  VALGRIND_MAKE_MEM_DEFINED(p, n);
#else
  (void)p;
  (void)n;
#endif
}

// Marks bytes as secret, for the validation test.
inline void classify(const void *p, std::size_t n) {
#ifdef KWRSA_CONSTANT_TIME_VALIDATION
  VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace kwrsa::ct

#endif
