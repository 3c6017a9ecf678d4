// SPDX-License-Identifier: Apache-2.0
// The body of the vector exponentiation (vector_exp.h), written once for a lane width: each
// kernel's file includes it with its own instruction set enabled and instantiates it for its own
// lanes. Everything here has internal linkage, so that code compiled for AVX2 is never what the
// linker picks for a caller on a CPU without it. The header needs no C or C++ library beyond
// stdint.h and stddef.h, so that the same code builds freestanding for the 32-bit check under
// valgrind.
//
// Montgomery multiplication (Montgomery, 1985) on numbers in radix 2^w, w of 26 to 28 bits, one
// digit in the low half of each 64-bit lane, as in Gueron and Krasnov's redundant-digit vector
// multiplication: each digit of b, broadcast, multiplies every digit of a and the matching
// quotient digit every digit of m, and the products add up in 64-bit lanes without carrying.
// Lane p of the accumulator takes at most 2n products of w-bit digits, and w is chosen for n so
// that 2n (2^w - 1)^2 plus the carry of the last step stays below 2^64. Instead of shifting the
// accumulator by one digit per step, step i adds at lane offset i: the accumulator's vectors stay
// aligned, and a and m are read shifted by i mod lanes digits from four zero digits kept before
// their first.
//
// Every number has R = 2^(w n) above 512 m: products of inputs below 2m come out below 2m
// without a final subtraction (Walter's bound), and so does the conversion of a base of up to
// 256 m (any value of the modulus's length, reduced or not). One subtraction of m at the end
// makes the result canonical.
//
// Constant flow: the modulus's length and the exponent's are the only facts that decide a
// branch or an address. The digits of the base, of the exponent and of the modulus decide none:
// the exponent is read in fixed windows of 5 bits, and each window's power is selected by masks
// from the whole table of 32.
#ifndef KWRSA_TRANSFORMS_VECTOR_EXP_KERNEL_H
#define KWRSA_TRANSFORMS_VECTOR_EXP_KERNEL_H

#include <stddef.h>
#include <stdint.h>

namespace kwrsa::vexp {
namespace {

constexpr size_t kPad = 4;        // zero digits before each number's first
constexpr unsigned kWindow = 5;   // bits of the exponent per step
constexpr size_t kTable = 32;     // 2^kWindow powers

// Hides a value from the optimiser, so that it cannot turn a mask back into a branch.
template <typename T>
inline T opaque(T x) {
#if defined(__GNUC__) || defined(__clang__)
  __asm__("" : "+r"(x));
#endif
  return x;
}

// The radix and the number of digits for a modulus of len bytes: the widest digit whose lanes
// cannot overflow (see above).
struct Shape {
  unsigned w;
  size_t n;      // digits of every number
  size_t words;  // 64-bit words of one number: kPad zeros, n digits, zeros to a whole vector
  uint64_t mask;
};

inline Shape shape_of(size_t len) {
  Shape s{28, 0, 0, 0};
  for (; s.w > 26; --s.w)
    if ((8 * len + 10 + s.w - 1) / s.w < (size_t{1} << (63 - 2 * s.w))) break;
  s.n = (8 * len + 10 + s.w - 1) / s.w;
  s.words = kPad + 4 * ((s.n + 3) / 4 + 1) + 4;
  s.mask = (uint64_t{1} << s.w) - 1;
  return s;
}

// 64-bit words of workspace for a modulus of len bytes, with room to align it to 32 bytes.
inline size_t workspace_words(size_t len) {
  const Shape s = shape_of(len);
  return (7 + kTable) * s.words + 2 * s.words + 4;
}

// Digits of the len-byte big-endian number in into d[0..n), least significant first.
inline void from_bytes(uint64_t *d, const unsigned char *in, size_t len, const Shape &s) {
  uint64_t bits = 0;
  unsigned have = 0;
  size_t j = 0;
  for (size_t i = len; i-- > 0;) {
    bits |= uint64_t{in[i]} << have;
    have += 8;
    if (have >= s.w) {
      d[j++] = bits & s.mask;
      bits >>= s.w;
      have -= s.w;
    }
  }
  for (; j < s.n; ++j) {
    d[j] = bits & s.mask;
    bits >>= s.w;
  }
}

// The len-byte big-endian form of the n normalized digits d.
inline void to_bytes(unsigned char *out, const uint64_t *d, size_t len, const Shape &s) {
  uint64_t bits = 0;
  unsigned have = 0;
  size_t j = 0;
  for (size_t i = len; i-- > 0;) {
    if (have < 8) {
      bits |= (j < s.n ? d[j] : 0) << have;
      ++j;
      have += s.w;
    }
    out[i] = static_cast<unsigned char>(bits);
    bits >>= 8;
    have -= 8;
  }
}

// x = x - m where x >= m, else x unchanged; both n normalized digits, x below 2m.
inline void subtract_if_not_below(uint64_t *x, const uint64_t *m, uint64_t *scratch,
                                  const Shape &s) {
  uint64_t borrow = 0;
  for (size_t j = 0; j < s.n; ++j) {
    const uint64_t t = x[j] - m[j] - borrow;
    scratch[j] = t & s.mask;
    borrow = t >> 63;
  }
  const uint64_t keep = opaque(uint64_t{0} - borrow);  // all ones where x < m
  for (size_t j = 0; j < s.n; ++j) x[j] = (x[j] & keep) | (scratch[j] & ~keep);
}

// x = 2x mod m, for x below m.
inline void double_mod(uint64_t *x, const uint64_t *m, uint64_t *scratch, const Shape &s) {
  uint64_t carry = 0;
  for (size_t j = 0; j < s.n; ++j) {
    const uint64_t t = 2 * x[j] + carry;
    x[j] = t & s.mask;
    carry = t >> s.w;
  }
  subtract_if_not_below(x, m, scratch, s);
}

// -m^-1 mod 2^w, for odd m0, by Newton's iteration (each step doubles the correct bits).
inline uint32_t negated_inverse(uint64_t m0, const Shape &s) {
  const auto m = static_cast<uint32_t>(m0);
  uint32_t inverse = m;  // right in 3 bits: m m = 1 mod 8 for odd m
  for (int i = 0; i < 4; ++i) inverse *= 2u - m * inverse;
  return (0u - inverse) & static_cast<uint32_t>(s.mask);
}

template <class K>
struct Engine {
  using V = typename K::V;
  static constexpr size_t kLanes = K::kLanes;

  // r = a b / R mod m, below 2m for a and b below 2m; acc holds 2 words of the shape's numbers.
  // r may be a or b.
  static void multiply(uint64_t *r, const uint64_t *a, const uint64_t *b, const uint64_t *m,
                       uint32_t k0, const Shape &s, uint64_t *acc) {
    const size_t vectors = (s.n + 2 * kLanes - 2) / kLanes;
    const size_t used = kLanes * ((s.n - 1) / kLanes + vectors + 1);  // digits 0..2n-1 and more
    const V zero = K::zero();
    for (size_t j = 0; j < used; j += kLanes) K::store(acc + j, zero);
    // 32-bit factors, so that a 32-bit build makes one multiplication of each product.
    const auto a0 = static_cast<uint32_t>(a[kPad]), m0 = static_cast<uint32_t>(m[kPad]);
    uint64_t carry = 0;
    for (size_t i = 0; i < s.n; ++i) {
      // Digit i of the sum, whose carry alone goes on: the quotient digit makes it 0 mod 2^w.
      const auto bi = static_cast<uint32_t>(b[kPad + i]);
      uint64_t t = acc[i] + static_cast<uint64_t>(a0) * bi + carry;
      const uint32_t q = (static_cast<uint32_t>(t) * k0) & static_cast<uint32_t>(s.mask);
      t += static_cast<uint64_t>(m0) * q;
      carry = t >> s.w;
      const V bv = K::broadcast(bi), qv = K::broadcast(q);
      uint64_t *row = acc + kLanes * (i / kLanes);
      const size_t shift = i % kLanes;
      const uint64_t *ai = a + kPad - shift, *mi = m + kPad - shift;
      // Pointers, not a count: a 32-bit build has registers for them and none to spare.
      for (uint64_t *const end = row + kLanes * vectors; row != end;
           row += kLanes, ai += kLanes, mi += kLanes) {
        V x = K::load(row);
        x = K::add(x, K::mul(K::loadu(ai), bv));
        x = K::add(x, K::mul(K::loadu(mi), qv));
        K::store(row, x);
      }
    }
    for (size_t j = 0; j < s.n; ++j) {
      const uint64_t t = acc[s.n + j] + carry;
      r[kPad + j] = t & s.mask;
      carry = t >> s.w;
    }
  }

  // out = table[index], every word of every entry read.
  static void select(uint64_t *out, const uint64_t *table, uint32_t index, const Shape &s) {
    uint32_t masks[kTable];
    for (uint32_t t = 0; t < kTable; ++t)
      masks[t] = opaque(0u - (((t ^ index) - 1u) >> 31));  // all ones where t = index
    for (size_t j = 0; j < s.words; j += kLanes) {
      V x = K::zero();
      for (size_t t = 0; t < kTable; ++t)
        x = K::orv(x, K::andv(K::load(table + t * s.words + j), K::broadcast(masks[t])));
      K::store(out + j, x);
    }
  }

  // out = base^e mod m; every number of len bytes but the exponent, of elen. m is odd and its
  // first byte is not zero. workspace holds workspace_words(len) words.
  static void power(unsigned char *out, const unsigned char *base, const unsigned char *e,
                    size_t elen, const unsigned char *modulus, size_t len, uint64_t *workspace) {
    const Shape s = shape_of(len);
    auto *w = reinterpret_cast<uint64_t *>((reinterpret_cast<uintptr_t>(workspace) + 31) &
                                           ~uintptr_t{31});
    uint64_t *m = w, *rr = m + s.words, *one = rr + s.words, *x = one + s.words,
             *acc = x + s.words, *chosen = acc + s.words, *tmp = chosen + s.words,
             *table = tmp + s.words, *sum = table + kTable * s.words;
    for (size_t j = 0; j < (7 + kTable) * s.words; ++j) w[j] = 0;

    from_bytes(m + kPad, modulus, len, s);
    const uint32_t k0 = negated_inverse(m[kPad], s);

    // R^2 mod m. 2^(8 len - 8) is below m (its first byte is not zero), so that a few doublings
    // give 2R mod m, the Montgomery form of 2, whose power w n is R^2 in Montgomery form.
    const size_t low = 8 * len - 8, rbits = s.w * s.n;
    tmp[kPad + low / s.w] = uint64_t{1} << (low % s.w);
    for (size_t i = low; i < rbits + 1; ++i) double_mod(tmp + kPad, m + kPad, chosen, s);
    for (size_t j = 0; j < s.words; ++j) rr[j] = tmp[j];
    size_t top = 0;
    while ((rbits >> top) > 1) ++top;
    for (size_t bit = top; bit-- > 0;) {
      multiply(rr, rr, rr, m, k0, s, sum);
      if ((rbits >> bit) & 1) multiply(rr, rr, tmp, m, k0, s, sum);
    }

    // The powers base^0..31 in Montgomery form.
    one[kPad] = 1;
    multiply(table, rr, one, m, k0, s, sum);
    from_bytes(x + kPad, base, len, s);
    multiply(table + s.words, x, rr, m, k0, s, sum);
    for (size_t t = 2; t < kTable; ++t)
      multiply(table + t * s.words, table + (t - 1) * s.words, table + s.words, m, k0, s, sum);

    // Fixed windows from the most significant.
    const size_t windows = (8 * elen + kWindow - 1) / kWindow;
    const auto window = [&](size_t k) {
      uint32_t value = 0;
      for (unsigned b = 0; b < kWindow; ++b) {
        const size_t bit = k * kWindow + b;
        if (bit < 8 * elen) value |= ((e[elen - 1 - bit / 8] >> (bit % 8)) & 1u) << b;
      }
      return value;
    };
    select(acc, table, windows > 0 ? window(windows - 1) : 0, s);
    for (size_t k = windows > 0 ? windows - 1 : 0; k-- > 0;) {
      for (unsigned b = 0; b < kWindow; ++b) multiply(acc, acc, acc, m, k0, s, sum);
      select(chosen, table, window(k), s);
      multiply(acc, acc, chosen, m, k0, s, sum);
    }

    // Out of Montgomery form: at most m, which is 0.
    multiply(acc, acc, one, m, k0, s, sum);
    subtract_if_not_below(acc + kPad, m + kPad, chosen, s);
    to_bytes(out, acc + kPad, len, s);
  }
};

}  // namespace

// The kernels, each in a file of its own built for its instruction set: out = base^e mod m, as
// Engine::power.
void power_sse2(unsigned char *out, const unsigned char *base, const unsigned char *e,
                size_t elen, const unsigned char *m, size_t len, uint64_t *workspace);
void power_avx2(unsigned char *out, const unsigned char *base, const unsigned char *e,
                size_t elen, const unsigned char *m, size_t len, uint64_t *workspace);

}  // namespace kwrsa::vexp

#endif
