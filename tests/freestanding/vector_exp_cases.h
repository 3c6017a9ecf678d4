// SPDX-License-Identifier: Apache-2.0
// The fixed inputs of the 32-bit constant-flow check, made the same way by the freestanding
// program that runs the kernel under valgrind and by the native one that gives OpenSSL's results:
// moduli of the lengths of the CRT halves of 1024 to 16392-bit keys and of the largest taken,
// each odd with a first byte that is not zero, a base of the same length, and an exponent of the
// modulus's whole length up to 4096 bits, of 16 bytes beyond (the steps are the same, only more).
#ifndef KWRSA_TESTS_FREESTANDING_VECTOR_EXP_CASES_H
#define KWRSA_TESTS_FREESTANDING_VECTOR_EXP_CASES_H

#include <stddef.h>
#include <stdint.h>

namespace kwrsa::test {

constexpr size_t kCaseLengths[] = {64, 128, 192, 256, 384, 512, 1025, 2048};
constexpr size_t kLongestCase = 2048;

inline size_t exponent_length(size_t len) { return len <= 512 ? len : 16; }

// Fixed bytes with nothing special about them (splitmix64 from seed).
inline void fill(unsigned char *out, size_t len, uint64_t seed) {
  for (size_t i = 0; i < len; ++i) {
    uint64_t z = (seed += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    out[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
}

inline void make_case(size_t len, unsigned char *m, unsigned char *base, unsigned char *e) {
  if (len == 0) return;
  fill(m, len, len);
  m[0] |= 0x80;
  m[len - 1] |= 1;
  fill(base, len, 3 * len);
  fill(e, exponent_length(len), 5 * len);
}

}  // namespace kwrsa::test

#endif
