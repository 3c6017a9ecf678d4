// SPDX-License-Identifier: Apache-2.0
// The inverse of a secret number modulo a public odd modulus in constant time: Bernstein and
// Yang's safegcd ("Fast constant-time gcd computation and modular inversion", 2019), with the
// divsteps taken a batch at a time on the low words of f and g and their transition matrix then
// applied to the whole numbers, as the paper's section 10 does. docs/inverse.md says why the
// library has it, the bound on its steps and what is secret.
//
// Numbers are signed, in radix 2^kBits: every limb but the top one lies in [0, 2^kBits), the top
// one is signed and carries the sign. Two radices, one code: 2^62 where the compiler has a
// 128-bit integer for the products, 2^30 elsewhere (32-bit targets, MSVC). The library uses its
// platform's; the tests take both.
//
// Constant flow: the number of steps and every loop bound follow from the modulus's size alone;
// what depends on the secret is computed with masks, never a branch or an index. The masks go
// through ct::barrier, which keeps GCC and Clang from turning them back into branches (a
// validation build by each checks it); on other compilers the barrier does nothing. Right shifts of
// negative numbers must be arithmetic, as they are with every compiler the library supports.
#ifndef KWRSA_TRANSFORMS_SAFEGCD_H
#define KWRSA_TRANSFORMS_SAFEGCD_H

#include "base64/constant_time.h"

#include <cstddef>
#include <cstdint>

namespace kwrsa::safegcd {

#if defined(__SIZEOF_INT128__)
#define KWRSA_SAFEGCD_RADIX62 1
struct Radix62 {
  using Limb = std::int64_t;
  using ULimb = std::uint64_t;
  __extension__ typedef __int128 Wide;
  __extension__ typedef unsigned __int128 UWide;
  static constexpr int kBits = 62;
};
#endif

struct Radix30 {
  using Limb = std::int32_t;
  using ULimb = std::uint32_t;
  using Wide = std::int64_t;
  using UWide = std::uint64_t;
  static constexpr int kBits = 30;
};

// Divsteps enough for any input below 2^b: Theorem 11.2 of the paper, for f odd and
// f^2 + 4 g^2 <= 5 * 2^(2b), which holds for f (the modulus) and g both below 2^b. Rounded up.
constexpr std::size_t divsteps_bound(std::size_t b) {
  return b < 46 ? (49 * b + 80 + 16) / 17 : (49 * b + 57 + 16) / 17;
}

template <class R>
struct Engine {
  using Limb = typename R::Limb;
  using ULimb = typename R::ULimb;
  using Wide = typename R::Wide;
  using UWide = typename R::UWide;
  static constexpr int kBits = R::kBits;
  static constexpr int kWidth = static_cast<int>(sizeof(Limb) * 8);
  static constexpr ULimb kMask = (ULimb{1} << kBits) - 1;
  static_assert((Limb{-5} >> 1) == Limb{-3} && (Wide{-5} >> 1) == Wide{-3},
                "arithmetic right shift of negative limbs and products");

  // Limbs per number for a modulus m of len bytes: f and g stay within m or x in size, d and e
  // between -2m and m, all below 2^(8 len + 1) in size, which the top limb's sign and bits cover.
  static std::size_t limbs(std::size_t len) {
    return (8 * len + 1 + kBits - 1) / static_cast<std::size_t>(kBits);
  }
  // Bytes of working memory for a modulus of len bytes: f, g, d, e and the modulus.
  static std::size_t workspace_size(std::size_t len) { return 5 * limbs(len) * sizeof(Limb); }

  // The transition matrix of kBits divsteps, scaled by 2^kBits: after them,
  // 2^kBits (f, g) = (u f + v g, q f + r g).
  struct Matrix {
    Limb u, v, q, r;
  };

  static Limb low_bits(ULimb x) { return static_cast<Limb>(x & kMask); }
  // All ones when the signed value's top bit is set; through the barrier, where Clang would
  // otherwise turn the mask of a sign back into a branch on it.
  static ULimb sign_mask(Limb x) { return ct::barrier(static_cast<ULimb>(x >> (kWidth - 1))); }

  // kBits divsteps on the low words of f (odd) and g, from delta; returns the new delta. The
  // words are the numbers' lowest bits, which is all a divstep reads: each step halves g, so
  // that after i steps kBits - i of g's bits are still right: one for the last step. Unsigned
  // arithmetic throughout, so that negation and doubling wrap as two's complement.
  //
  // A divstep: where delta > 0 and g is odd, (delta, f, g) -> (1 - delta, g, (g - f) / 2); else
  // where g is odd, (1 + delta, f, (g + f) / 2); else (1 + delta, f, g / 2). Without a swap: g
  // takes g - f or g + f, and where the first case holds f then takes f + (g - f), the old g.
  // The matrix's rows follow f and g, and halving g doubles the f row instead.
  static ULimb divsteps(ULimb delta, ULimb f, ULimb g, Matrix &t) {
    ULimb u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < kBits; ++i) {
      const ULimb positive = ct::barrier(sign_mask(static_cast<Limb>(0u - delta)));
      const ULimb odd = ct::barrier(static_cast<ULimb>(0u - (g & 1u)));
      g += ((f ^ positive) - positive) & odd;
      q += ((u ^ positive) - positive) & odd;
      r += ((v ^ positive) - positive) & odd;
      const ULimb swap = positive & odd;
      delta = (delta ^ swap) - swap + 1u;
      f += g & swap;
      u += q & swap;
      v += r & swap;
      g >>= 1;
      u <<= 1;
      v <<= 1;
    }
    t = {static_cast<Limb>(u), static_cast<Limb>(v), static_cast<Limb>(q), static_cast<Limb>(r)};
    return delta;
  }

  // (f, g) <- (u f + v g, q f + r g) / 2^kBits, which divides exactly.
  static void update_fg(Limb *f, Limb *g, const Matrix &t, std::size_t n) {
    Wide cf = static_cast<Wide>(t.u) * f[0] + static_cast<Wide>(t.v) * g[0];
    Wide cg = static_cast<Wide>(t.q) * f[0] + static_cast<Wide>(t.r) * g[0];
    cf >>= kBits;
    cg >>= kBits;
    for (std::size_t i = 1; i < n; ++i) {
      cf += static_cast<Wide>(t.u) * f[i] + static_cast<Wide>(t.v) * g[i];
      cg += static_cast<Wide>(t.q) * f[i] + static_cast<Wide>(t.r) * g[i];
      f[i - 1] = low_bits(static_cast<ULimb>(cf));
      g[i - 1] = low_bits(static_cast<ULimb>(cg));
      cf >>= kBits;
      cg >>= kBits;
    }
    f[n - 1] = static_cast<Limb>(cf);
    g[n - 1] = static_cast<Limb>(cg);
  }

  // The multiples of m, md and me, that update_de adds to the rows of d and e, from the lowest
  // limbs of d and e and their top ones: m where d or e is negative, which puts both in (-m, m),
  // and then the multiple that makes the low kBits bits zero, chosen (with m^-1 modulo 2^kBits,
  // minv) so that the sums lie in (-2^kBits 2m, 2^kBits m). Both lie in (-2^kWidth / 2, 2^kBits]:
  // |u| + |v| <= 2^kBits, less a number in [0, 2^kBits).
  static void multiples(const Matrix &t, Limb d0, Limb e0, Limb d_top, Limb e_top, ULimb minv,
                        ULimb &md, ULimb &me) {
    const ULimb sd = sign_mask(d_top), se = sign_mask(e_top);
    const auto u = static_cast<ULimb>(t.u), v = static_cast<ULimb>(t.v);
    const auto q = static_cast<ULimb>(t.q), r = static_cast<ULimb>(t.r);
    md = (u & sd) + (v & se);
    me = (q & sd) + (r & se);
    // The low words of u d0 + v e0 and q d0 + r e0, which are all the choice reads.
    const auto dl = static_cast<ULimb>(d0), el = static_cast<ULimb>(e0);
    md -= (minv * (u * dl + v * el) + md) & kMask;
    me -= (minv * (q * dl + r * el) + me) & kMask;
  }

  // (d, e) <- (u d + v e + md m, q d + r e + me m) / 2^kBits, which divides exactly, for d and e
  // in (-2m, m), which they stay in. Each product of a limb and md or me is one of two Limbs.
  static void update_de(Limb *d, Limb *e, const Matrix &t, const Limb *m, ULimb minv,
                        std::size_t n) {
    ULimb um, ue;
    multiples(t, d[0], e[0], d[n - 1], e[n - 1], minv, um, ue);
    const auto md = static_cast<Limb>(um), me = static_cast<Limb>(ue);
    Wide cd = static_cast<Wide>(t.u) * d[0] + static_cast<Wide>(t.v) * e[0] +
              static_cast<Wide>(m[0]) * md;
    Wide ce = static_cast<Wide>(t.q) * d[0] + static_cast<Wide>(t.r) * e[0] +
              static_cast<Wide>(m[0]) * me;
    cd >>= kBits;
    ce >>= kBits;
    for (std::size_t i = 1; i < n; ++i) {
      cd += static_cast<Wide>(t.u) * d[i] + static_cast<Wide>(t.v) * e[i] +
            static_cast<Wide>(m[i]) * md;
      ce += static_cast<Wide>(t.q) * d[i] + static_cast<Wide>(t.r) * e[i] +
            static_cast<Wide>(m[i]) * me;
      d[i - 1] = low_bits(static_cast<ULimb>(cd));
      e[i - 1] = low_bits(static_cast<ULimb>(ce));
      cd >>= kBits;
      ce >>= kBits;
    }
    d[n - 1] = static_cast<Limb>(cd);
    e[n - 1] = static_cast<Limb>(ce);
  }

  // The interleaved form of radix 2^30, for a vector's four 64-bit lanes: limb i of the rows f,
  // d, g and e (in that order) at x[kLanes i + 2 row], the low half of its lane, whose high half
  // the update may write (lane(x, i, row) is the limb). One batch's update of all four by a function that takes
  // them so (safegcd_avx2.h), with {u, v, q, r, md, me}.
  static constexpr std::size_t kLanes = 8;
  static Limb &lane(Limb *x, std::size_t i, std::size_t row) { return x[kLanes * i + 2 * row]; }
  using Update = void (*)(Limb *x, const Limb c[6], const Limb *m, std::size_t n);
  static void update_interleaved(Limb *x, const Matrix &t, const Limb *m, ULimb minv,
                                 std::size_t n, Update update) {
    ULimb md, me;
    multiples(t, lane(x, 0, 1), lane(x, 0, 3), lane(x, n - 1, 1), lane(x, n - 1, 3), minv, md,
              me);
    const Limb c[6] = {t.u, t.v, t.q, t.r, static_cast<Limb>(md), static_cast<Limb>(me)};
    update(x, c, m, n);
  }

  // Every limb but the top one back into [0, 2^kBits).
  static void carry(Limb *a, std::size_t n) {
    Wide c = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      c += a[i];
      a[i] = low_bits(static_cast<ULimb>(c));
      c >>= kBits;
    }
    a[n - 1] = static_cast<Limb>(a[n - 1] + c);
  }

  // a + m where mask is all ones, a where it is zero.
  static void add_where(Limb *a, const Limb *m, ULimb mask, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      a[i] = static_cast<Limb>(static_cast<ULimb>(a[i]) + (static_cast<ULimb>(m[i]) & mask));
    carry(a, n);
  }

  // d, which lies in (-2m, m), times -1 where f_negative is all ones, brought into [0, m): m
  // added where d is negative, which leaves it in (-m, m), then after the sign again.
  static void finish(Limb *d, ULimb f_negative, const Limb *m, std::size_t n) {
    add_where(d, m, sign_mask(d[n - 1]), n);
    negate_where(d, f_negative, n);
    add_where(d, m, sign_mask(d[n - 1]), n);
  }

  // -a where mask is all ones, a where it is zero.
  static void negate_where(Limb *a, ULimb mask, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      a[i] = static_cast<Limb>((static_cast<ULimb>(a[i]) ^ mask) - mask);
    carry(a, n);
  }

  // The len big-endian bytes at x.
  static void from_bytes(Limb *a, std::size_t n, const unsigned char *x, std::size_t len) {
    UWide acc = 0;
    int bits = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (; bits < kBits && at < len; bits += 8) acc |= static_cast<UWide>(x[len - 1 - at++]) << bits;
      a[i] = low_bits(static_cast<ULimb>(acc));
      acc >>= kBits;
      bits = bits > kBits ? bits - kBits : 0;
    }
  }

  // a, which lies in [0, 2^(8 len)), as len big-endian bytes.
  static void to_bytes(unsigned char *out, std::size_t len, const Limb *a, std::size_t n) {
    UWide acc = 0;
    int bits = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < len; ++i) {
      if (bits < 8 && at < n) {
        acc |= static_cast<UWide>(static_cast<ULimb>(a[at++]) & kMask) << bits;
        bits += kBits;
      }
      out[len - 1 - i] = static_cast<unsigned char>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }

  // m^-1 modulo 2^kWidth, for m odd, by Newton's iteration: each round doubles the bits that
  // are right, from the three of m itself.
  static ULimb inverse_mod_word(ULimb m) {
    ULimb x = m;
    for (int i = 0; i < 6; ++i) x = static_cast<ULimb>(x * (2u - m * x));
    return x;
  }

  // The divsteps' batches for a modulus of len bytes: the bound, in whole batches.
  static std::size_t batches(std::size_t len) {
    return (divsteps_bound(8 * len) + static_cast<std::size_t>(kBits) - 1) / kBits;
  }

  // Whether m (len bytes) is odd and above 1, which the bounds need.
  static bool takes(const unsigned char *m_bytes, std::size_t len) {
    if (len == 0 || (m_bytes[len - 1] & 1u) == 0) return false;
    unsigned above_one = m_bytes[len - 1] ^ 1u;
    for (std::size_t i = 0; i + 1 < len; ++i) above_one |= m_bytes[i];
    return above_one != 0;
  }

  // f = m, g = x, d = 0, e = 1 and m in limbs, at w in that order; returns m^-1 mod 2^kBits.
  static ULimb start(Limb *w, const unsigned char *x, const unsigned char *m_bytes,
                     std::size_t len, std::size_t n) {
    Limb *f = w, *g = w + n, *d = g + n, *e = d + n, *m = e + n;
    from_bytes(m, n, m_bytes, len);
    from_bytes(g, n, x, len);
    for (std::size_t i = 0; i < n; ++i) {
      f[i] = m[i];
      d[i] = 0;
      e[i] = 0;
    }
    e[0] = 1;
    return inverse_mod_word(static_cast<ULimb>(m[0])) & kMask;
  }

  // After the batches g = 0 and f = +-gcd(x, m): writes d with f's sign, brought into [0, m),
  // and returns whether x had an inverse, f = +-1.
  static bool conclude(unsigned char *out, std::size_t len, Limb *w, std::size_t n) {
    Limb *f = w, *g = w + n, *d = g + n, *m = d + 2 * n;
    const ULimb f_negative = sign_mask(f[n - 1]);
    finish(d, f_negative, m, n);
    to_bytes(out, len, d, n);

    // Invertible exactly when f = +-1 (and g = 0, as the bound makes it).
    negate_where(f, f_negative, n);
    ULimb rest = static_cast<ULimb>(f[0]) ^ 1u;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) rest |= static_cast<ULimb>(f[i]);
      rest |= static_cast<ULimb>(g[i]);
    }
    // Whether x had an inverse: the caller's to act on, drawing another x if not.
    return ct::declassify(static_cast<ULimb>((~rest & (rest - 1u)) >> (kWidth - 1))) != 0;
  }

  // Writes x^-1 mod m as len big-endian bytes and returns true, for m odd and above 1 and x below
  // 2^(8 len) with gcd(x, m) = 1. Otherwise returns false: for an even m or m = 1 having written
  // nothing, else a number below m that is no inverse. workspace holds workspace_size(len)
  // bytes, aligned for a Limb. m and len are public; x, the result and the workspace are
  // secret, and the workspace is left holding secrets for its owner to cleanse.
  static bool invert(unsigned char *out, const unsigned char *x, const unsigned char *m_bytes,
                     std::size_t len, void *workspace) {
    if (!takes(m_bytes, len)) return false;
    const std::size_t n = limbs(len);
    Limb *f = static_cast<Limb *>(workspace);
    Limb *g = f + n, *d = g + n, *e = d + n, *m = e + n;
    const ULimb minv = start(f, x, m_bytes, len, n);

    // d x = f and e x = g modulo m hold from the start (f = m, g = x) through every batch.
    ULimb delta = 1;
    for (std::size_t b = batches(len); b > 0; --b) {
      Matrix t;
      delta = divsteps(delta, static_cast<ULimb>(f[0]), static_cast<ULimb>(g[0]), t);
      update_fg(f, g, t, n);
      update_de(d, e, t, m, minv, n);
    }
    return conclude(out, len, f, n);
  }

  // Bytes of working memory for invert_interleaved: the five numbers, then f, d, g and e
  // interleaved, a 64-bit lane for each limb.
  static std::size_t interleaved_workspace_size(std::size_t len) {
    return (5 + kLanes) * limbs(len) * sizeof(Limb);
  }

  // invert with the batches' updates by update on the interleaved form (update_interleaved),
  // the same result; workspace holds interleaved_workspace_size(len) bytes.
  static bool invert_interleaved(unsigned char *out, const unsigned char *x,
                                 const unsigned char *m_bytes, std::size_t len, void *workspace,
                                 Update update) {
    if (!takes(m_bytes, len)) return false;
    const std::size_t n = limbs(len);
    Limb *f = static_cast<Limb *>(workspace);
    Limb *g = f + n, *d = g + n, *e = d + n, *m = e + n, *w = m + n;
    const ULimb minv = start(f, x, m_bytes, len, n);
    for (std::size_t i = 0; i < kLanes * n; ++i) w[i] = 0;
    for (std::size_t i = 0; i < n; ++i) {
      lane(w, i, 0) = f[i];
      lane(w, i, 1) = d[i];
      lane(w, i, 2) = g[i];
      lane(w, i, 3) = e[i];
    }
    ULimb delta = 1;
    for (std::size_t b = batches(len); b > 0; --b) {
      Matrix t;
      const auto f0 = static_cast<ULimb>(lane(w, 0, 0)), g0 = static_cast<ULimb>(lane(w, 0, 2));
      delta = divsteps(delta, f0, g0, t);
      update_interleaved(w, t, m, minv, n, update);
    }
    for (std::size_t i = 0; i < n; ++i) {
      f[i] = lane(w, i, 0);
      d[i] = lane(w, i, 1);
      g[i] = lane(w, i, 2);
      e[i] = lane(w, i, 3);
    }
    return conclude(out, len, f, n);
  }
};

}  // namespace kwrsa::safegcd

#endif
