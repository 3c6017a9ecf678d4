// SPDX-License-Identifier: Apache-2.0
// The fixed inputs of the 32-bit programs, made the same way by the freestanding program that
// runs the kernel and by the native one that gives OpenSSL's results. First the cases of the
// check under valgrind: moduli of 1, 3, 6, 10 and 13 bytes (1 to 5 digits: a square's first
// pass, its last pair and its step for an odd count), of the lengths of the CRT halves of 1024 to
// 16392-bit keys and of the largest taken, each odd with a first byte that is not zero, a base of
// the same length, and an exponent of the modulus's whole length up to 4096 bits, of 16 bytes
// beyond (the steps are the same, only more); each case also by the public exponent's form, with
// 65537 (kPublicExponent, below), and the base times itself by the product.
#ifndef KWRSA_TESTS_FREESTANDING_VECTOR_EXP_CASES_H
#define KWRSA_TESTS_FREESTANDING_VECTOR_EXP_CASES_H

#include <stddef.h>
#include <stdint.h>

namespace kwrsa::test {

constexpr size_t kCaseLengths[] = {1, 3, 6, 10, 13, 64, 128, 192, 256, 384, 512, 1025, 2048};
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

// The edge cases and the traced ones: a modulus, a base and an exponent, each of a kind, made
// by make_edge_case with the same bytes in the 32-bit program and in the reference.
enum class Modulus : uint8_t { kRandom, kAllOnes, kTopByteOne, kPowerPlusOne };
enum class Base : uint8_t {
  kRandom, kZero, kOne, kModulusLess1, kModulus, kModulusPlus1, kAllOnes
};
enum class Exponent : uint8_t { kRandom, kNone, kOne, kZeros, kAllOnes, kModulusLess1 };

struct EdgeCase {
  size_t len, elen;
  Modulus modulus;
  Base base;
  Exponent exponent;
};

// Lengths 1..80, and those on both sides of each change of radix (shape_of in
// vector_exp_kernel.h: 2^28 up to 443 bytes, 2^27 up to 1723, 2^26 above).
constexpr size_t kEdgeLengthRuns[][2] = {{1, 80}, {442, 452}, {1722, 1728}};
constexpr size_t kLongestEdge = 1728;
constexpr Modulus kEdgeModuli[] = {Modulus::kRandom, Modulus::kAllOnes, Modulus::kTopByteOne,
                                   Modulus::kPowerPlusOne};
constexpr Base kEdgeBases[] = {Base::kZero,     Base::kOne,          Base::kModulusLess1,
                               Base::kModulus,  Base::kModulusPlus1, Base::kAllOnes};
constexpr Exponent kEdgeExponents[] = {Exponent::kNone, Exponent::kOne, Exponent::kAllOnes,
                                       Exponent::kModulusLess1};

// The exponent's length: none has none and 1 one byte; up to 80 bytes the others have the
// modulus's length, beyond it 8 bytes (all ones, or m's first 8 bytes), as the steps of every
// further window are those of the ones before.
inline size_t edge_exponent_length(size_t len, Exponent e) {
  if (e == Exponent::kNone) return 0;
  if (e == Exponent::kOne) return 1;
  return len <= 80 ? len : 8;
}

// Calls f(EdgeCase) for every edge case, in one order.
template <typename F>
void for_each_edge_case(F f) {
  for (const auto &run : kEdgeLengthRuns)
    for (size_t len = run[0]; len <= run[1]; ++len)
      for (Modulus mk : kEdgeModuli)
        for (Base bk : kEdgeBases)
          for (Exponent ek : kEdgeExponents)
            f(EdgeCase{len, edge_exponent_length(len, ek), mk, bk, ek});
}

// The traced cases: at each length, secret inputs of several kinds with one exponent length, so
// that everything but the secrets is the same; an exponent of 2 bytes, 3 windows after the first
// (every further window takes the same steps). Each step costs a trap and two switches of
// process, tens of microseconds: the longer lengths take fewer kinds. kTraceSet: lengths of 1
// to 5 digits (n mod 4 of every value) and the CRT halves of 1024, 2048 and 4096-bit keys; the
// first six of them (to 64 bytes) for the SSE2 kernel, which memcheck checks (above) at every
// key length up to 16384 bits.
// kTraceRadixSet: the last length of radix 2^28 and the first of 2^27 and of 2^26.
struct TraceLength {
  size_t len, kinds;  // the first kinds of kTraceKinds
};
constexpr TraceLength kTraceSet[] = {{1, 10}, {3, 10}, {8, 10},  {11, 3},
                                     {14, 3}, {64, 3},  {128, 2}, {256, 2}};
constexpr size_t kTraceSmall = 6;
constexpr TraceLength kTraceRadixSet[] = {{443, 2}, {444, 2}, {1724, 2}};
constexpr size_t kTraceExponentLength = 2;
constexpr EdgeCase kTraceKinds[] = {
    {0, kTraceExponentLength, Modulus::kRandom, Base::kRandom, Exponent::kRandom},
    {0, kTraceExponentLength, Modulus::kAllOnes, Base::kRandom, Exponent::kRandom},
    {0, kTraceExponentLength, Modulus::kRandom, Base::kModulusLess1, Exponent::kAllOnes},
    {0, kTraceExponentLength, Modulus::kPowerPlusOne, Base::kZero, Exponent::kZeros},
    {0, kTraceExponentLength, Modulus::kTopByteOne, Base::kRandom, Exponent::kRandom},
    {0, kTraceExponentLength, Modulus::kRandom, Base::kZero, Exponent::kRandom},
    {0, kTraceExponentLength, Modulus::kRandom, Base::kOne, Exponent::kRandom},
    {0, kTraceExponentLength, Modulus::kRandom, Base::kAllOnes, Exponent::kRandom},
    {0, kTraceExponentLength, Modulus::kRandom, Base::kRandom, Exponent::kZeros},
    {0, kTraceExponentLength, Modulus::kRandom, Base::kRandom, Exponent::kAllOnes},
};

// Whether two texts are the same (the freestanding program has no strcmp).
inline bool same_text(const char *a, const char *b) {
  for (; *a == *b; ++a, ++b)
    if (*a == 0) return true;
  return false;
}

// The public exponent's form (the kernel's open steps) is traced on kTraceSet's cases with one
// public exponent, 65537, in place of theirs: every case of a length takes the same steps.
constexpr unsigned char kPublicExponent[] = {1, 0, 1};
inline bool trace_public(const char *name) { return same_text(name, "trace-public"); }

// The product (the kernel's a b mod m) is traced on kTraceSet's cases too, as the base times
// itself: every case of a length takes the same steps.
inline bool trace_product(const char *name) { return same_text(name, "trace-product"); }

// The traced set that a program's argument names (trace, trace-small, trace-radix,
// trace-public, trace-product), or false.
inline bool trace_set(const char *name, const TraceLength **set, size_t *count) {
  const auto is = [name](const char *s) { return same_text(name, s); };
  if (is("trace") || is("trace-public") || is("trace-product")) {
    *set = kTraceSet;
    *count = sizeof kTraceSet / sizeof kTraceSet[0];
  } else if (is("trace-small")) {
    *set = kTraceSet;
    *count = kTraceSmall;
  } else if (is("trace-radix")) {
    *set = kTraceRadixSet;
    *count = sizeof kTraceRadixSet / sizeof kTraceRadixSet[0];
  } else {
    return false;
  }
  return true;
}

// x = x + d (d = 1 or -1) as a big-endian number of len bytes, modulo 2^(8 len).
inline void add_small(unsigned char *x, size_t len, int d) {
  for (size_t i = len; i-- > 0;) {
    const unsigned char before = x[i];
    x[i] = static_cast<unsigned char>(before + d);
    if ((d > 0 && x[i] != 0) || (d < 0 && before != 0)) return;
  }
}

inline void make_edge_case(const EdgeCase &c, unsigned char *m, unsigned char *base,
                           unsigned char *e) {
  const size_t len = c.len;
  if (len == 0) return;
  // A seed of its own for each length and kind, so that no two cases share random bytes.
  const uint64_t seed = 1000 * len + 100 * static_cast<uint64_t>(c.modulus) +
                        10 * static_cast<uint64_t>(c.base) + static_cast<uint64_t>(c.exponent);
  switch (c.modulus) {
    case Modulus::kRandom:
      fill(m, len, 7 * seed + 1);
      if (m[0] == 0) m[0] = 0x5a;
      break;
    case Modulus::kAllOnes:
      for (size_t i = 0; i < len; ++i) m[i] = 0xff;
      break;
    case Modulus::kTopByteOne:
      fill(m, len, 7 * seed + 2);
      m[0] = 1;
      break;
    case Modulus::kPowerPlusOne:  // 2^(8 len - 1) + 1
      for (size_t i = 0; i < len; ++i) m[i] = 0;
      m[0] = 0x80;
      break;
  }
  m[len - 1] |= 1;
  switch (c.base) {
    case Base::kRandom:
      fill(base, len, 7 * seed + 3);
      break;
    case Base::kZero:
    case Base::kOne:
      for (size_t i = 0; i < len; ++i) base[i] = 0;
      base[len - 1] = c.base == Base::kOne ? 1 : 0;
      break;
    case Base::kModulusLess1:
    case Base::kModulus:
    case Base::kModulusPlus1:  // 0 where m is all ones: m + 1 has a byte more
      for (size_t i = 0; i < len; ++i) base[i] = m[i];
      if (c.base != Base::kModulus) add_small(base, len, c.base == Base::kModulusPlus1 ? 1 : -1);
      break;
    case Base::kAllOnes:
      for (size_t i = 0; i < len; ++i) base[i] = 0xff;
      break;
  }
  switch (c.exponent) {
    case Exponent::kRandom:
      fill(e, c.elen, 7 * seed + 4);
      break;
    case Exponent::kNone:
      break;
    case Exponent::kOne:
    case Exponent::kZeros:
      for (size_t i = 0; i < c.elen; ++i) e[i] = 0;
      if (c.exponent == Exponent::kOne) e[c.elen - 1] = 1;
      break;
    case Exponent::kAllOnes:
      for (size_t i = 0; i < c.elen; ++i) e[i] = 0xff;
      break;
    case Exponent::kModulusLess1:
      for (size_t i = 0; i < c.elen; ++i) e[i] = m[i];
      if (c.elen == len) add_small(e, len, -1);
      break;
  }
}

// A traced case as made for the set the program's argument names: its exponent 65537 for the
// public form's set. elen is the exponent's length.
inline void make_traced_case(const char *name, const EdgeCase &c, unsigned char *m,
                             unsigned char *base, unsigned char *e, size_t *elen) {
  make_edge_case(c, m, base, e);
  *elen = c.elen;
  if (!trace_public(name)) return;
  for (size_t i = 0; i < sizeof kPublicExponent; ++i) e[i] = kPublicExponent[i];
  *elen = sizeof kPublicExponent;
}

}  // namespace kwrsa::test

#endif
