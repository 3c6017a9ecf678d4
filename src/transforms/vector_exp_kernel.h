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
// their first (m from copies of it shifted once for the whole exponentiation, so that its loads
// are aligned). Each pass over the accumulator takes two digits of b, whose quotient digits come
// first. A square takes about half the products: each pass's rows start at its diagonal, and
// each product of two different digits comes once, by the doubled digit (below 2^29 a lane, so
// that the lanes' bound holds as for a product).
//
// Every number has R = 2^(w n) above 512 m: products of inputs below 2m come out below 2m
// without a final subtraction (Walter's bound), and so does the conversion of a base of up to
// 256 m (any value of the modulus's length, reduced or not). One subtraction of m at the end
// makes the result canonical.
//
// Constant flow: the modulus's length and the exponent's are the only facts that decide a
// branch or an address. The digits of the base, of the exponent and of the modulus decide none:
// the exponent is read in fixed windows of 5 bits, and each window's power is selected by masks
// from the whole table of 32. The public exponent's form (an RSA key's e, which is public) lets
// the exponent's bits decide its steps instead, a square and multiply by each; the base's and
// the modulus's digits still decide nothing.
#ifndef KWRSA_TRANSFORMS_VECTOR_EXP_KERNEL_H
#define KWRSA_TRANSFORMS_VECTOR_EXP_KERNEL_H

#include <stddef.h>
#include <stdint.h>

namespace kwrsa::vexp {
namespace {

constexpr size_t kPad = 4;        // zero digits before each number's first
constexpr unsigned kWindow = 5;   // bits of the exponent per step
constexpr size_t kTable = 32;     // 2^kWindow powers
constexpr size_t kCopies = 4;     // of a number, shifted by 0..3 digits (the widest lanes)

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

// R's bits for a modulus of len bytes: the Montgomery radix R = 2^(w n).
inline size_t radix_bits(size_t len) {
  const Shape s = shape_of(len);
  return s.w * s.n;
}

// 64-bit words of workspace for a modulus of len bytes, with room to align it to 32 bytes: the
// modulus's copies, six numbers, the accumulator's three and, for a secret exponent (not open),
// the table.
inline size_t workspace_words(size_t len, bool open = false) {
  const Shape s = shape_of(len);
  return (kCopies + 6 + 3 + (open ? 0 : kTable)) * s.words + 4;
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
  static constexpr size_t kSpecial = 2 / kLanes + 1;  // vectors holding a pass's diagonal

  // Sets words words from p to zero (p aligned to a vector, words a whole number of vectors) by
  // vector stores. The zero is hidden from the optimiser, which would otherwise make the loop a
  // call of the C library's memset: for a product's accumulator, a few hundred bytes, the call
  // costs more than the stores (under Wine, whose msvcrt stores 4 bytes at a time, about a
  // twentieth of the 32-bit DLL's encoding time).
  static inline void clear(uint64_t *p, size_t words) {
    V zero = K::zero();
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+x"(zero));
#endif
    for (uint64_t *const end = p + words; p != end; p += kLanes) K::store(p, zero);
  }

  // The copies of x shifted by 0..lanes-1 digits, one a number's words after the other, so
  // that each step reads the modulus's shifted digits by aligned loads (an unaligned load that
  // crosses a cache line costs more; the factor a changes at every product, and copying it
  // would cost what it saves). Their zero digits before the first are never written.
  static inline void shift_copies(uint64_t *copies, const uint64_t *x, const Shape &s) {
    for (size_t k = 0; k < kLanes; ++k)
      for (size_t j = kPad; j < s.words; j += kLanes)
        K::store(copies + k * s.words + j, K::loadu(x + j - k));
  }

  // Adds b0 a + q0 m and, for two rows, b1 a + q1 m one digit further, to the accumulator's
  // vectors from row: a is read from ai, its digit 0 less the row's shift (the second row's
  // less one more), and m from mi, its copy shifted by the row's digits (the second row's from
  // the copy after it, next words on).
  template <bool kTwo>
  static inline void add_rows(uint64_t *row, const uint64_t *ai, const uint64_t *mi,
                              size_t next, size_t vectors, uint32_t b0, uint32_t q0, uint32_t b1,
                              uint32_t q1) {
    const V bv0 = K::broadcast(b0), qv0 = K::broadcast(q0);
    const V bv1 = K::broadcast(b1), qv1 = K::broadcast(q1);
    // Pointers, not a count: a 32-bit build has registers for them and none to spare.
    for (uint64_t *const end = row + kLanes * vectors; row != end;
         row += kLanes, ai += kLanes, mi += kLanes) {
      V x = K::add(K::mul(K::loadu(ai), bv0), K::mul(K::load(mi), qv0));
      if (kTwo) x = K::add(x, K::add(K::mul(K::loadu(ai - 1), bv1), K::mul(K::load(mi + next), qv1)));
      K::store(row, K::add(K::load(row), x));
    }
  }

  // r = a b / R mod m, below 2m for a and b below 2m, in radix 2^W; m is followed by its
  // shifted copies (shift_copies), and acc holds 2 of the shape's numbers. r may be a or b.
  template <unsigned W>
  static void multiply(uint64_t *r, const uint64_t *a, const uint64_t *b, const uint64_t *m,
                       uint32_t k0, const Shape &s, uint64_t *acc) {
    constexpr uint32_t kDigit = (uint32_t{1} << W) - 1;
    const size_t vectors = (s.n + 2 * kLanes - 2) / kLanes;
    clear(acc, kLanes * ((s.n - 1) / kLanes + vectors + 1));  // digits 0..2n-1 and more
    // 32-bit factors, so that a 32-bit build makes one multiplication of each product.
    const auto a0 = static_cast<uint32_t>(a[kPad]), m0 = static_cast<uint32_t>(m[kPad]);
    const auto a1 = static_cast<uint32_t>(a[kPad + 1]), m1 = static_cast<uint32_t>(m[kPad + 1]);
    uint64_t carry = 0;
    // Two digits of b per pass over the accumulator, which halves its loads and stores and the
    // work of each pass around its vectors. Digit i of the sum, whose carry alone goes on (the
    // quotient digit makes it 0 mod 2^W), then digit i + 1 with what step i adds to it. Step i
    // reads a and m shifted by i mod lanes digits and step i + 1 by one more: i is even, so that
    // both stay below the lanes, within the zero digits before each number's first.
    size_t i = 0;
    for (; i + 1 < s.n; i += 2) {
      const auto b0 = static_cast<uint32_t>(b[kPad + i]);
      const auto b1 = static_cast<uint32_t>(b[kPad + i + 1]);
      uint64_t t = acc[i] + static_cast<uint64_t>(a0) * b0 + carry;
      const uint32_t q0 = (static_cast<uint32_t>(t) * k0) & kDigit;
      carry = (t + static_cast<uint64_t>(m0) * q0) >> W;
      t = acc[i + 1] + static_cast<uint64_t>(a1) * b0 + static_cast<uint64_t>(m1) * q0 +
          static_cast<uint64_t>(a0) * b1 + carry;
      const uint32_t q1 = (static_cast<uint32_t>(t) * k0) & kDigit;
      carry = (t + static_cast<uint64_t>(m0) * q1) >> W;
      const size_t shift = i % kLanes;
      add_rows<true>(acc + (i - shift), a + kPad - shift,
                     m + shift * s.words + kPad, s.words, vectors, b0, q0, b1, q1);
    }
    if (i < s.n) {  // the last digit of an odd count
      const auto b0 = static_cast<uint32_t>(b[kPad + i]);
      const uint64_t t = acc[i] + static_cast<uint64_t>(a0) * b0 + carry;
      const uint32_t q0 = (static_cast<uint32_t>(t) * k0) & kDigit;
      carry = (t + static_cast<uint64_t>(m0) * q0) >> W;
      const size_t shift = i % kLanes;
      add_rows<false>(acc + (i - shift), a + kPad - shift,
                      m + shift * s.words + kPad, s.words, vectors, b0, q0, 0, 0);
    }
    for (size_t j = 0; j < s.n; ++j) {
      const uint64_t t = acc[s.n + j] + carry;
      r[kPad + j] = t & kDigit;
      carry = t >> W;
    }
  }

  // The rows of square(): adds q0 m and a0 e0 (and, for two, q1 m and a1 e1 one digit further)
  // to the accumulator's vectors from row, where e_k is the digit a_k itself at column 2k and
  // twice the digits above it (the products below the diagonal are the doubled ones above). The
  // products start at vector start, whose first kSpecial vectors take a's and 2a's digits by
  // masks (their lanes below the diagonal take none); ai and di point at a's and 2a's digit 0
  // less the row's shift, mi at m's copy shifted by it.
  template <bool kTwo>
  static inline void square_rows(uint64_t *row, const uint64_t *ai, const uint64_t *di,
                                 const uint64_t *mi, size_t next, size_t start, size_t vectors,
                                 uint32_t a0, uint32_t q0, uint32_t a1, uint32_t q1,
                                 const uint64_t *masks) {
    const V av0 = K::broadcast(a0), qv0 = K::broadcast(q0);
    const V av1 = K::broadcast(a1), qv1 = K::broadcast(q1);
    size_t v = 0;
    for (const size_t end = start < vectors ? start : vectors; v != end; ++v) {
      const size_t j = kLanes * v;
      V x = K::mul(K::load(mi + j), qv0);
      if (kTwo) x = K::add(x, K::mul(K::load(mi + next + j), qv1));
      K::store(row + j, K::add(K::load(row + j), x));
    }
    for (size_t k = 0; k < kSpecial && v != vectors; ++k, ++v) {
      const size_t j = kLanes * v;
      const uint64_t *mask = masks + 4 * kLanes * k;
      const V e0 = K::orv(K::andv(K::loadu(ai + j), K::load(mask)),
                          K::andv(K::loadu(di + j), K::load(mask + kLanes)));
      V x = K::add(K::mul(e0, av0), K::mul(K::load(mi + j), qv0));
      if (kTwo) {
        const V e1 = K::orv(K::andv(K::loadu(ai - 1 + j), K::load(mask + 2 * kLanes)),
                            K::andv(K::loadu(di - 1 + j), K::load(mask + 3 * kLanes)));
        x = K::add(x, K::add(K::mul(e1, av1), K::mul(K::load(mi + next + j), qv1)));
      }
      K::store(row + j, K::add(K::load(row + j), x));
    }
    row += kLanes * v;
    di += kLanes * v;
    mi += kLanes * v;
    for (uint64_t *const end = row + kLanes * (vectors - v); row != end;
         row += kLanes, di += kLanes, mi += kLanes) {
      V x = K::add(K::mul(K::loadu(di), av0), K::mul(K::load(mi), qv0));
      if (kTwo) x = K::add(x, K::add(K::mul(K::loadu(di - 1), av1), K::mul(K::load(mi + next), qv1)));
      K::store(row, K::add(K::load(row), x));
    }
  }

  // r = a^2 / R mod m, as multiply(r, a, a, ...) gives it, with about half of its products: the
  // rows of a pass start at the pass's first diagonal column, and each product of two different
  // digits comes once, doubled. acc holds 3 of the shape's numbers (the last for 2a). r may be a.
  template <unsigned W>
  static void square(uint64_t *r, const uint64_t *a, const uint64_t *m, uint32_t k0,
                     const Shape &s, uint64_t *acc) {
    constexpr uint32_t kDigit = (uint32_t{1} << W) - 1;
    const size_t vectors = (s.n + 2 * kLanes - 2) / kLanes;
    clear(acc, kLanes * ((s.n - 1) / kLanes + vectors + 1));
    uint64_t *const d = acc + 2 * s.words;  // 2a, below 2^(W + 1) a digit
    for (size_t j = kPad; j < s.words; j += kLanes) K::store(d + j, K::add(K::load(a + j), K::load(a + j)));
    // For the pass of digits i and i + 1 (i even, so that column 2i is lane 0 of a vector): the
    // masks of a and 2a in each of its first kSpecial vectors, for row i and row i + 1.
    alignas(32) uint64_t masks[4 * kLanes * kSpecial];
    for (size_t k = 0; k < kSpecial; ++k)
      for (size_t row = 0; row < 2; ++row)
        for (size_t lane = 0; lane < kLanes; ++lane) {
          const size_t column = kLanes * k + lane;  // from 2i
          masks[4 * kLanes * k + 2 * kLanes * row + lane] = column == 2 * row ? ~uint64_t{0} : 0;
          masks[4 * kLanes * k + 2 * kLanes * row + kLanes + lane] =
              column > 2 * row ? ~uint64_t{0} : 0;
        }
    const auto a0 = static_cast<uint32_t>(a[kPad]), m0 = static_cast<uint32_t>(m[kPad]);
    const auto d1 = static_cast<uint32_t>(d[kPad + 1]), m1 = static_cast<uint32_t>(m[kPad + 1]);
    uint64_t carry = 0;
    // As in multiply(), with what the pass itself adds to columns i and i + 1: its rows start at
    // column 2i, so that only the first pass adds to them (a0^2 and 2 a0 a1).
    size_t i = 0;
    for (; i + 1 < s.n; i += 2) {
      uint64_t t = acc[i] + carry;
      if (i == 0) t += static_cast<uint64_t>(a0) * a0;
      const uint32_t q0 = (static_cast<uint32_t>(t) * k0) & kDigit;
      carry = (t + static_cast<uint64_t>(m0) * q0) >> W;
      t = acc[i + 1] + static_cast<uint64_t>(m1) * q0 + carry;
      if (i == 0) t += static_cast<uint64_t>(a0) * d1;
      const uint32_t q1 = (static_cast<uint32_t>(t) * k0) & kDigit;
      carry = (t + static_cast<uint64_t>(m0) * q1) >> W;
      const size_t shift = i % kLanes;
      square_rows<true>(acc + (i - shift), a + kPad - shift, d + kPad - shift,
                        m + shift * s.words + kPad, s.words, 2 * i / kLanes - i / kLanes, vectors,
                        static_cast<uint32_t>(a[kPad + i]), q0,
                        static_cast<uint32_t>(a[kPad + i + 1]), q1, masks);
    }
    if (i < s.n) {  // the last digit of an odd count
      uint64_t t = acc[i] + carry;
      if (i == 0) t += static_cast<uint64_t>(a0) * a0;
      const uint32_t q0 = (static_cast<uint32_t>(t) * k0) & kDigit;
      carry = (t + static_cast<uint64_t>(m0) * q0) >> W;
      const size_t shift = i % kLanes;
      square_rows<false>(acc + (i - shift), a + kPad - shift, d + kPad - shift,
                         m + shift * s.words + kPad, s.words, 2 * i / kLanes - i / kLanes,
                         vectors, static_cast<uint32_t>(a[kPad + i]), q0, 0, 0, masks);
    }
    for (size_t j = 0; j < s.n; ++j) {
      const uint64_t t = acc[s.n + j] + carry;
      r[kPad + j] = t & kDigit;
      carry = t >> W;
    }
  }

  // out = table[index], every digit of every entry read: the vectors that hold digits 0..n-1,
  // two at a time (so that each entry's mask serves two loads), and a zero vector after them
  // where their count is odd. The words around them are zero in every entry and in out, and
  // stay so.
  static void select(uint64_t *out, const uint64_t *table, uint32_t index, const Shape &s) {
    uint32_t masks[kTable];
    for (uint32_t t = 0; t < kTable; ++t)
      masks[t] = opaque(0u - (((t ^ index) - 1u) >> 31));  // all ones where t = index
    constexpr size_t kStep = 2 * kLanes;
    for (size_t j = kPad, end = kPad + kStep * ((s.n + kStep - 1) / kStep); j < end; j += kStep) {
      V x0 = K::zero(), x1 = K::zero();
      for (size_t t = 0; t < kTable; ++t) {
        const V mask = K::broadcast(masks[t]);
        x0 = K::orv(x0, K::andv(K::load(table + t * s.words + j), mask));
        x1 = K::orv(x1, K::andv(K::load(table + t * s.words + j + kLanes), mask));
      }
      K::store(out + j, x0);
      K::store(out + j + kLanes, x1);
    }
  }

  // out = base^e mod m; every number of len bytes but the exponent, of elen. m is odd and its
  // first byte is not zero. workspace holds workspace_words(len, open) words.
  // For a public exponent (open), its bits decide the steps instead: a square for each bit
  // from its first one, and a product for each one; the base and the modulus still decide none.
  // given_rr, if not null, is R^2 mod m in len big-endian bytes, which then is not made here.
  static void power(unsigned char *out, const unsigned char *base, const unsigned char *e,
                    size_t elen, const unsigned char *modulus, size_t len, uint64_t *workspace,
                    bool open, const unsigned char *given_rr) {
    // The radix as a constant of the code, which a 32-bit build shifts by without a test.
    const Shape s = shape_of(len);
    if (s.w == 28)
      return power_in<28>(out, base, e, elen, modulus, len, workspace, s, open, given_rr);
    if (s.w == 27)
      return power_in<27>(out, base, e, elen, modulus, len, workspace, s, open, given_rr);
    power_in<26>(out, base, e, elen, modulus, len, workspace, s, open, given_rr);
  }

  // out = a b mod m, for a and b of len bytes (any values of that length: each is below 256 m);
  // m as for power(), and workspace of workspace_words(len, true) words; given_rr as there.
  static void product(unsigned char *out, const unsigned char *a, const unsigned char *b,
                      const unsigned char *modulus, size_t len, uint64_t *workspace,
                      const unsigned char *given_rr) {
    const Shape s = shape_of(len);
    if (s.w == 28) return product_in<28>(out, a, b, modulus, len, workspace, s, given_rr);
    if (s.w == 27) return product_in<27>(out, a, b, modulus, len, workspace, s, given_rr);
    product_in<26>(out, a, b, modulus, len, workspace, s, given_rr);
  }

  // The workspace's numbers, one after the other from its first 32-byte boundary: the modulus
  // and its shifted copies, R^2, one, the base, the accumulator, a selected power, a temporary,
  // the products' accumulator (3 numbers), and the table of powers of a secret exponent's form.
  struct Numbers {
    uint64_t *m, *rr, *one, *x, *acc, *chosen, *tmp, *sum, *table;
    Numbers(uint64_t *workspace, const Shape &s) {
      m = reinterpret_cast<uint64_t *>((reinterpret_cast<uintptr_t>(workspace) + 31) &
                                       ~uintptr_t{31});
      rr = m + kCopies * s.words;
      one = rr + s.words;
      x = one + s.words;
      acc = x + s.words;
      chosen = acc + s.words;
      tmp = chosen + s.words;
      sum = tmp + s.words;
      table = sum + 3 * s.words;
    }
  };

  // Sets up the modulus, its copies, R^2 mod m (given or made) and one; returns -m^-1 mod 2^W.
  template <unsigned W>
  static uint32_t prepare(const Numbers &v, const unsigned char *modulus, size_t len,
                          const Shape &s, const unsigned char *given_rr) {
    clear(v.m, (kCopies + 6) * s.words);
    from_bytes(v.m + kPad, modulus, len, s);
    shift_copies(v.m, v.m, s);
    const uint32_t k0 = negated_inverse(v.m[kPad], s);

    // R^2 mod m, given (from a caller to whom the modulus is public), or made here: 2^(8 len - 8)
    // is below m (its first byte is not zero), so that a few doublings give 2R mod m, the
    // Montgomery form of 2, whose power w n is R^2 in Montgomery form.
    if (given_rr != nullptr) {
      from_bytes(v.rr + kPad, given_rr, len, s);
    } else {
      const size_t low = 8 * len - 8, rbits = s.w * s.n;
      v.tmp[kPad + low / s.w] = uint64_t{1} << (low % s.w);
      for (size_t i = low; i < rbits + 1; ++i) double_mod(v.tmp + kPad, v.m + kPad, v.chosen, s);
      for (size_t j = 0; j < s.words; ++j) v.rr[j] = v.tmp[j];
      size_t top = 0;
      while ((rbits >> top) > 1) ++top;
      for (size_t bit = top; bit-- > 0;) {
        square<W>(v.rr, v.rr, v.m, k0, s, v.sum);
        if ((rbits >> bit) & 1) multiply<W>(v.rr, v.rr, v.tmp, v.m, k0, s, v.sum);
      }
    }
    v.one[kPad] = 1;
    return k0;
  }

  template <unsigned W>
  static void product_in(unsigned char *out, const unsigned char *a, const unsigned char *b,
                         const unsigned char *modulus, size_t len, uint64_t *workspace,
                         const Shape &s, const unsigned char *given_rr) {
    const Numbers v(workspace, s);
    const uint32_t k0 = prepare<W>(v, modulus, len, s, given_rr);
    from_bytes(v.x + kPad, a, len, s);
    from_bytes(v.acc + kPad, b, len, s);
    // a R, then a R b / R: below 2m, as every product of inputs below 2m and 256 m.
    multiply<W>(v.x, v.x, v.rr, v.m, k0, s, v.sum);
    multiply<W>(v.acc, v.x, v.acc, v.m, k0, s, v.sum);
    subtract_if_not_below(v.acc + kPad, v.m + kPad, v.chosen, s);
    to_bytes(out, v.acc + kPad, len, s);
  }

  template <unsigned W>
  static void power_in(unsigned char *out, const unsigned char *base, const unsigned char *e,
                       size_t elen, const unsigned char *modulus, size_t len, uint64_t *workspace,
                       const Shape &s, bool open, const unsigned char *given_rr) {
    const Numbers v(workspace, s);
    uint64_t *const m = v.m, *const rr = v.rr, *const one = v.one, *const x = v.x,
                    *const acc = v.acc, *const chosen = v.chosen, *const sum = v.sum,
                    *const table = v.table;
    const uint32_t k0 = prepare<W>(v, modulus, len, s, given_rr);

    from_bytes(x + kPad, base, len, s);
    if (open) {
      // Left to right from the exponent's first one: acc = base^(the bits so far).
      multiply<W>(x, x, rr, m, k0, s, sum);
      multiply<W>(acc, rr, one, m, k0, s, sum);
      bool started = false;
      for (size_t bit = 8 * elen; bit-- > 0;) {
        const bool set = (e[elen - 1 - bit / 8] >> (bit % 8)) & 1u;
        if (started) square<W>(acc, acc, m, k0, s, sum);
        if (set) multiply<W>(acc, acc, x, m, k0, s, sum);
        started = started || set;
      }
      finish<W>(out, acc, one, m, k0, s, sum, chosen, len);
      return;
    }

    // The powers base^0..31 in Montgomery form, in a table whose words are zero around them.
    clear(table, kTable * s.words);
    multiply<W>(table, rr, one, m, k0, s, sum);
    multiply<W>(table + s.words, x, rr, m, k0, s, sum);
    // An even power the square of its half, which costs less than a product.
    for (size_t t = 2; t < kTable; ++t) {
      if (t % 2 == 0)
        square<W>(table + t * s.words, table + t / 2 * s.words, m, k0, s, sum);
      else
        multiply<W>(table + t * s.words, table + (t - 1) * s.words, table + s.words, m, k0, s,
                    sum);
    }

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
      for (unsigned b = 0; b < kWindow; ++b) square<W>(acc, acc, m, k0, s, sum);
      select(chosen, table, window(k), s);
      multiply<W>(acc, acc, chosen, m, k0, s, sum);
    }

    finish<W>(out, acc, one, m, k0, s, sum, chosen, len);
  }

  // out = acc out of Montgomery form: at most m, which is 0, then below m.
  template <unsigned W>
  static void finish(unsigned char *out, uint64_t *acc, const uint64_t *one, const uint64_t *m,
                     uint32_t k0, const Shape &s, uint64_t *sum, uint64_t *scratch, size_t len) {
    multiply<W>(acc, acc, one, m, k0, s, sum);
    subtract_if_not_below(acc + kPad, m + kPad, scratch, s);
    to_bytes(out, acc + kPad, len, s);
  }
};

}  // namespace

// The kernels, each in a file of its own built for its instruction set: out = base^e mod m, as
// Engine::power, for an exponent that is secret or (open) public, with R^2 mod m given or not.
void power_sse2(unsigned char *out, const unsigned char *base, const unsigned char *e,
                size_t elen, const unsigned char *m, size_t len, uint64_t *workspace,
                bool open = false, const unsigned char *given_rr = nullptr);
void power_avx2(unsigned char *out, const unsigned char *base, const unsigned char *e,
                size_t elen, const unsigned char *m, size_t len, uint64_t *workspace,
                bool open = false, const unsigned char *given_rr = nullptr);
// out = a b mod m, as Engine::product.
void product_sse2(unsigned char *out, const unsigned char *a, const unsigned char *b,
                  const unsigned char *m, size_t len, uint64_t *workspace,
                  const unsigned char *given_rr = nullptr);
void product_avx2(unsigned char *out, const unsigned char *a, const unsigned char *b,
                  const unsigned char *m, size_t len, uint64_t *workspace,
                  const unsigned char *given_rr = nullptr);

}  // namespace kwrsa::vexp

#endif
