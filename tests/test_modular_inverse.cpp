// SPDX-License-Identifier: Apache-2.0
// The library's constant-time inverse against OpenSSL's BN_mod_inverse, in both radices (the
// library's own build uses one of them), on fixed inputs: the test keys' moduli and moduli of
// other shapes from 3 to 16384 bits, and for each the values at the edges (1, 2, n - 1, n - 2,
// long runs of zero or of one bits, halves), fixed values with nothing special about them, and
// values with no inverse (0, a factor of n); inputs that need the most divsteps found; the
// bound on the divsteps against every input of up to 10 bits; and one batch's update at the
// edges of its range.
#include "support/test_keys.h"
#include "transforms/modular_inverse.h"
#include "transforms/safegcd.h"
#include "transforms/safegcd_avx2.h"
#include "transforms/vector_exp.h"

#include "frame/openssl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct FreeBignum {
  void operator()(BIGNUM *p) const { BN_free(p); }
};
using Bignum = std::unique_ptr<BIGNUM, FreeBignum>;

Bignum number(const BIGNUM *from) { return Bignum(BN_dup(from)); }

Bignum power_of_two(int bits) {
  Bignum n(BN_new());
  BN_set_bit(n.get(), bits);
  return n;
}

Bignum plus(Bignum n, long delta) {
  if (delta >= 0)
    BN_add_word(n.get(), static_cast<BN_ULONG>(delta));
  else
    BN_sub_word(n.get(), static_cast<BN_ULONG>(-delta));
  return n;
}

// A fixed number of the given size with nothing special about its bits (splitmix64 from seed).
Bignum arbitrary(int bits, std::uint64_t seed, bool odd) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(bits + 7) / 8);
  for (unsigned char &b : bytes) {
    std::uint64_t z = (seed += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    b = static_cast<unsigned char>(z ^ (z >> 31));
  }
  Bignum n(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  BN_mask_bits(n.get(), bits);
  BN_set_bit(n.get(), bits - 1);
  if (odd) BN_set_bit(n.get(), 0);
  return n;
}

// Runs of ones and zeros, 0xFFFF0000 repeated, over the given bits.
Bignum striped(int bits) {
  Bignum n(BN_new());
  for (int i = 0; i < bits; ++i)
    if ((i / 16) % 2 == 1) BN_set_bit(n.get(), i);
  return n;
}

struct Modulus {
  std::string name;
  Bignum n;
  Bignum factor;  // one with no inverse beside 0, where the modulus has a known one
};

Bignum modulus_of(const char *pem, Bignum *p) {
  BIO *bio = BIO_new_mem_buf(pem, -1);
  RSA *rsa = PEM_read_bio_RSAPrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (rsa == nullptr) return nullptr;
  Bignum n = number(RSA_get0_n(rsa));
  *p = number(RSA_get0_p(rsa));
  RSA_free(rsa);
  return n;
}

std::vector<Modulus> moduli() {
  std::vector<Modulus> all;
  for (int bits : {512, 1024, 2047, 2048, 3072, 4096, 8192}) {
    Bignum p;
    Bignum n = modulus_of(kwrsa::test::test_key(bits).private_pkcs1, &p);
    all.push_back({"the " + std::to_string(bits) + "-bit test key's", std::move(n), std::move(p)});
  }
  // 2^b - 1: all ones; composite for even b, with the factor 3 (b even: 4^(b/2) = 1 mod 3).
  for (int bits : {2, 8, 61, 62, 63, 64, 65, 127, 1024, 4096, 16384}) {
    Bignum factor;
    if (bits % 2 == 0) {
      factor.reset(BN_new());
      BN_set_word(factor.get(), 3);
    }
    all.push_back({"2^" + std::to_string(bits) + " - 1", plus(power_of_two(bits), -1),
                   std::move(factor)});
  }
  // 2^(b-1) + 1: a one, a long run of zeros, a one.
  for (int bits : {64, 2048, 16384})
    all.push_back({"2^" + std::to_string(bits - 1) + " + 1", plus(power_of_two(bits - 1), 1), {}});
  for (int bits : {3, 100, 1000, 3000, 16384})
    all.push_back({"an arbitrary odd " + std::to_string(bits) + "-bit number",
                   arbitrary(bits, static_cast<std::uint64_t>(bits), true), {}});
  return all;
}

// The values tried for n, each below it.
std::vector<std::pair<std::string, Bignum>> values(const Modulus &m, BN_CTX *ctx) {
  const int bits = BN_num_bits(m.n.get());
  std::vector<std::pair<std::string, Bignum>> v;
  const auto add = [&](const std::string &name, Bignum x) {
    if (BN_cmp(x.get(), m.n.get()) < 0 && !BN_is_negative(x.get())) v.emplace_back(name, std::move(x));
  };
  add("0", plus(Bignum(BN_new()), 0));
  add("1", plus(Bignum(BN_new()), 1));
  add("2", plus(Bignum(BN_new()), 2));
  add("n - 1", plus(number(m.n.get()), -1));
  add("n - 2", plus(number(m.n.get()), -2));
  Bignum half(BN_new());
  BN_rshift1(half.get(), m.n.get());
  add("(n - 1) / 2", std::move(half));
  add("2^(b/2)", power_of_two(bits / 2));
  add("2^(b-2)", power_of_two(bits - 2));
  add("2^(b-1) - 1", plus(power_of_two(bits - 1), -1));
  add("2^(b-2) - 1", plus(power_of_two(bits - 2), -1));
  add("0xFFFF0000 repeated", striped(bits - 1));
  for (std::uint64_t seed : {1u, 2u}) {
    Bignum x = arbitrary(bits, seed * 1000 + static_cast<std::uint64_t>(bits), false);
    BN_mod(x.get(), x.get(), m.n.get(), ctx);
    add("an arbitrary value (" + std::to_string(seed) + ")", std::move(x));
  }
  if (m.factor) add("a factor of n", number(m.factor.get()));
  return v;
}

std::vector<unsigned char> bytes_of(const BIGNUM *x, std::size_t len) {
  std::vector<unsigned char> b(len);
  BN_bn2binpad(x, b.data(), static_cast<int>(len));
  return b;
}

// Whether an inverse was found, and its bytes.
using Invert = bool (*)(unsigned char *, const unsigned char *, const unsigned char *, std::size_t,
                        void *);
using Size = std::size_t (*)(std::size_t);

struct Radix {
  const char *name;
  Invert invert;
  Size workspace;
};

template <class R>
Radix radix(const char *name) {
  return {name, &kwrsa::safegcd::Engine<R>::invert, &kwrsa::safegcd::Engine<R>::workspace_size};
}

using Engine30 = kwrsa::safegcd::Engine<kwrsa::safegcd::Radix30>;

// Whether this CPU runs the AVX2 form of radix 2^30, the 32-bit DLL's where it does.
bool runs_avx2() { return kwrsa::vector_kernel() == kwrsa::VectorKernel::kAvx2; }

std::vector<Radix> all_radices() {
  std::vector<Radix> radices = {
      radix<kwrsa::safegcd::Radix30>("radix 2^30"),
      {"the library's",
       [](unsigned char *out, const unsigned char *x, const unsigned char *m, std::size_t len,
          void *w) { return kwrsa::modular_inverse(out, x, m, len, w); },
       &kwrsa::modular_inverse_workspace}};
  if (runs_avx2()) {
    radices.push_back({"radix 2^30 by AVX2",
                       [](unsigned char *out, const unsigned char *x, const unsigned char *m,
                          std::size_t len, void *w) {
                         return Engine30::invert_interleaved(
                             out, x, m, len, w, &kwrsa::safegcd::update_interleaved_avx2);
                       },
                       &Engine30::interleaved_workspace_size});
    radices.push_back({"the library's, told the CPU runs AVX2",
                       [](unsigned char *out, const unsigned char *x, const unsigned char *m,
                          std::size_t len, void *w) {
                         return kwrsa::modular_inverse(out, x, m, len, w, true);
                       },
                       &kwrsa::modular_inverse_workspace});
  }
#ifdef KWRSA_SAFEGCD_RADIX62
  radices.push_back(radix<kwrsa::safegcd::Radix62>("radix 2^62"));
#endif
  return radices;
}

TEST(ModularInverse, AgreesWithOpenSslOnEveryModulusSizeAndEdgeValue) {
  const std::vector<Radix> radices = all_radices();
  BN_CTX *ctx = BN_CTX_new();
  ASSERT_NE(ctx, nullptr);
  for (const Modulus &m : moduli()) {
    ASSERT_TRUE(m.n) << m.name;
    const std::size_t len = static_cast<std::size_t>(BN_num_bytes(m.n.get()));
    const std::vector<unsigned char> n = bytes_of(m.n.get(), len);
    for (const auto &[name, x] : values(m, ctx)) {
      SCOPED_TRACE("modulus " + m.name + ", value " + name);
      Bignum expected(BN_mod_inverse(nullptr, x.get(), m.n.get(), ctx));
      ERR_clear_error();
      const std::vector<unsigned char> x_bytes = bytes_of(x.get(), len);
      for (const Radix &r : radices) {
        SCOPED_TRACE(r.name);
        std::vector<std::uint64_t> workspace(r.workspace(len) / 8 + 1);
        std::vector<unsigned char> out(len, 0xA5);
        const bool found = r.invert(out.data(), x_bytes.data(), n.data(), len, workspace.data());
        ASSERT_EQ(found, expected != nullptr);
        if (found) {
          EXPECT_EQ(out, bytes_of(expected.get(), len));
        }
      }
    }
  }
  BN_CTX_free(ctx);
}

// A signed number of up to 8 len + 1 bits in the inversion's limbs (the sign in the top limb),
// and back.
template <class E>
std::vector<typename E::Limb> to_limbs(const BIGNUM *x, std::size_t len) {
  using Limb = typename E::Limb;
  const std::size_t n = E::limbs(len);
  Bignum size(BN_dup(x));
  BN_set_negative(size.get(), 0);
  const std::vector<unsigned char> b = bytes_of(size.get(), len + 1);
  std::vector<Limb> a(n);
  E::from_bytes(a.data(), n, b.data() + 1, len);
  a[n - 1] = static_cast<Limb>(a[n - 1] + (static_cast<Limb>(b[0])
                                           << (8 * len - (n - 1) * static_cast<std::size_t>(E::kBits))));
  if (BN_is_negative(x)) E::negate_where(a.data(), ~typename E::ULimb{0}, n);
  return a;
}

template <class E>
Bignum from_limbs(const std::vector<typename E::Limb> &a) {
  Bignum v(BN_new());
  for (std::size_t i = a.size(); i-- > 0;) {
    BN_lshift(v.get(), v.get(), E::kBits);
    const long long x = a[i];
    if (x >= 0)
      BN_add_word(v.get(), static_cast<BN_ULONG>(x));
    else
      BN_sub_word(v.get(), static_cast<BN_ULONG>(-x));
  }
  return v;
}

// Small signed numbers as BIGNUMs, and a + b * m.
Bignum signed_number(long long x) {
  Bignum v(BN_new());
  BN_set_word(v.get(), static_cast<BN_ULONG>(x < 0 ? -x : x));
  BN_set_negative(v.get(), x < 0);
  return v;
}
Bignum plus_multiple(long long a, long long b, const BIGNUM *m, BN_CTX *ctx) {
  Bignum v = signed_number(b);
  BN_mul(v.get(), v.get(), m, ctx);
  BN_add(v.get(), v.get(), signed_number(a).get());
  return v;
}

// One batch's update of d and e, at the edges of what a batch can bring: matrices whose rows
// reach |u| + |v| = 2^kBits, and d and e at the ends of (-2m, m). The results must stay in
// (-2m, m), the range the last step takes, and be (u d + v e) / 2^kBits modulo m. Then that last
// step, d with f's sign brought into [0, m), for d at the ends of (-2m, m) and in between. The
// values met in inversions stay far from these edges.
template <class R>
void check_edges(const BIGNUM *m, BN_CTX *ctx,
                 typename kwrsa::safegcd::Engine<R>::Update interleaved = nullptr) {
  using E = kwrsa::safegcd::Engine<R>;
  using Limb = typename E::Limb;
  const std::size_t len = static_cast<std::size_t>(BN_num_bytes(m)), n = E::limbs(len);
  const Limb top = static_cast<Limb>(Limb{1} << E::kBits);  // 2^kBits
  const Limb half = static_cast<Limb>(Limb{1} << (E::kBits - 1));
  const typename E::Matrix matrices[] = {
      {top, 0, 0, top}, {-top, 0, 0, -top}, {half, half, half, half}, {-half, -half, half, -half},
      {half, -half, -half, half}, {top - 1, 1, 1, top - 1}, {0, top, -top, 0},
      // md and me near their least, -2^(kWidth - 1), and sums of products near -1.5 2^(2 kBits + 1)
      {1 - top, 1, 1, 1 - top}};
  const Bignum lo = plus_multiple(0, -2, m, ctx), hi = plus_multiple(0, 1, m, ctx);
  std::vector<Bignum> edges;
  for (const auto &[a, b] : {std::pair<long long, long long>{1, -2}, {2, -2}, {-1, -1}, {0, -1},
                             {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}})
    edges.push_back(plus_multiple(a, b, m, ctx));
  const std::vector<Limb> mm = to_limbs<E>(m, len);
  const auto minv = static_cast<typename E::ULimb>(
      E::inverse_mod_word(static_cast<typename E::ULimb>(mm[0])) & E::kMask);
  Bignum two_k(BN_new());
  BN_set_bit(two_k.get(), E::kBits);
  for (const auto &t : matrices)
    for (const Bignum &d0 : edges)
      for (const Bignum &e0 : edges) {
        std::vector<Limb> d = to_limbs<E>(d0.get(), len), e = to_limbs<E>(e0.get(), len);
        if (interleaved == nullptr) {
          E::update_de(d.data(), e.data(), t, mm.data(), minv, n);
        } else {
          // f and g 0, which they must stay.
          std::vector<Limb> x(E::kLanes * n, 0);
          for (std::size_t i = 0; i < n; ++i) {
            E::lane(x.data(), i, 1) = d[i];
            E::lane(x.data(), i, 3) = e[i];
          }
          E::update_interleaved(x.data(), t, mm.data(), minv, n, interleaved);
          for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(E::lane(x.data(), i, 0) | E::lane(x.data(), i, 2), 0) << i;
            d[i] = E::lane(x.data(), i, 1);
            e[i] = E::lane(x.data(), i, 3);
          }
        }
        for (const auto &[got, a, b] : {std::make_tuple(&d, t.u, t.v), std::make_tuple(&e, t.q, t.r)}) {
          const Bignum v = from_limbs<E>(*got);
          EXPECT_GT(BN_cmp(v.get(), lo.get()), 0);
          EXPECT_LT(BN_cmp(v.get(), hi.get()), 0);
          // v 2^kBits = a d0 + b e0 modulo m
          Bignum left(BN_new()), x = signed_number(a), y = signed_number(b);
          BN_mod_mul(left.get(), v.get(), two_k.get(), m, ctx);
          BN_mul(x.get(), x.get(), d0.get(), ctx);
          BN_mul(y.get(), y.get(), e0.get(), ctx);
          BN_add(x.get(), x.get(), y.get());
          BN_nnmod(x.get(), x.get(), m, ctx);
          EXPECT_EQ(BN_cmp(left.get(), x.get()), 0);
        }
      }
  for (const Bignum &d0 : edges)
    for (bool negative : {false, true}) {
      std::vector<Limb> d = to_limbs<E>(d0.get(), len);
      E::finish(d.data(), negative ? ~typename E::ULimb{0} : 0, mm.data(), n);
      const Bignum v = from_limbs<E>(d);
      Bignum want(BN_dup(d0.get()));
      if (negative) BN_set_negative(want.get(), !BN_is_negative(want.get()));
      BN_nnmod(want.get(), want.get(), m, ctx);
      EXPECT_EQ(BN_cmp(v.get(), want.get()), 0) << (negative ? "-" : "+") << "d";
    }
}

TEST(ModularInverse, AnUpdateAndTheLastStepKeepTheirRangesAtTheEdges) {
  BN_CTX *ctx = BN_CTX_new();
  ASSERT_NE(ctx, nullptr);
  for (const Modulus &m : moduli()) {
    if (BN_num_bits(m.n.get()) < 64) continue;
    SCOPED_TRACE("modulus " + m.name);
    check_edges<kwrsa::safegcd::Radix30>(m.n.get(), ctx);
    if (runs_avx2()) {
      SCOPED_TRACE("by AVX2");
      check_edges<kwrsa::safegcd::Radix30>(m.n.get(), ctx,
                                           &kwrsa::safegcd::update_interleaved_avx2);
    }
#ifdef KWRSA_SAFEGCD_RADIX62
    check_edges<kwrsa::safegcd::Radix62>(m.n.get(), ctx);
#endif
  }
  BN_CTX_free(ctx);
}

// Divsteps until g is 0, one at a time with branches (public inputs, for the tests).
std::size_t divsteps_needed(BIGNUM *f, BIGNUM *g) {
  long delta = 1;
  std::size_t n = 0;
  BIGNUM *t = BN_new();
  for (; !BN_is_zero(g); ++n, ++delta) {
    if (BN_is_odd(g)) {
      if (delta > 0) {
        BN_copy(t, g);
        BN_sub(g, g, f);
        BN_copy(f, t);
        delta = -delta;
      } else {
        BN_add(g, g, f);
      }
    }
    BN_rshift1(g, g);  // exact: g is even here, and BN_rshift1 keeps the sign
  }
  BN_free(t);
  return n;
}

// The bound on the divsteps holds for every input of up to 10 bits, counted one by one.
TEST(ModularInverse, TheBoundCoversEveryInputOfUpTo10Bits) {
  BIGNUM *f = BN_new(), *g = BN_new();
  for (unsigned bits = 1; bits <= 10; ++bits) {
    std::size_t most = 0;
    for (unsigned fv = 1; fv < (1u << bits); fv += 2)
      for (unsigned gv = 0; gv < (1u << bits); ++gv) {
        BN_set_word(f, fv);
        BN_set_word(g, gv);
        const std::size_t n = divsteps_needed(f, g);
        if (n > most) most = n;
      }
    EXPECT_LE(most, kwrsa::safegcd::divsteps_bound(bits)) << bits << " bits";
  }
  BN_free(g);
  BN_free(f);
}

// The bound is Theorem 11.2's, rounded up: (49 b + 80) / 17 below 46 bits, (49 b + 57) / 17 from
// there on. No input tried can show a bound that is too low for inputs not tried, so its values
// are pinned, on both sides of 46 bits and at the key sizes.
TEST(ModularInverse, TheBoundIsTheTheorems) {
  const struct {
    std::size_t bits, bound;
  } rows[] = {{1, 8}, {10, 34}, {45, 135}, {46, 136}, {1024, 2955}, {2048, 5907}, {4096, 11810},
              {16384, 47228}};
  for (const auto &row : rows) EXPECT_EQ(kwrsa::safegcd::divsteps_bound(row.bits), row.bound) << row.bits;
}

// Inputs that need many more divsteps than most (tests/data/hard_inversions.py found them), so
// that a bound or a last step cut short shows: both radices against OpenSSL, each row first
// shown to need the divsteps it says.
TEST(ModularInverse, AgreesWithOpenSslOnInputsThatNeedTheMostDivsteps) {
  struct Hard {
    int bits;
    std::size_t divsteps;
    const char *f, *g;
  };
  const Hard rows[] = {
#include "data/hard_inversions.inc"
  };
  BN_CTX *ctx = BN_CTX_new();
  ASSERT_NE(ctx, nullptr);
  for (const Hard &row : rows) {
    SCOPED_TRACE(std::to_string(row.bits) + " bits");
    BIGNUM *f = nullptr, *g = nullptr;
    ASSERT_GT(BN_hex2bn(&f, row.f), 0);
    ASSERT_GT(BN_hex2bn(&g, row.g), 0);
    Bignum n(BN_dup(f)), x(BN_dup(g));
    EXPECT_EQ(divsteps_needed(f, g), row.divsteps);
    BN_free(f);
    BN_free(g);
    const auto len = static_cast<std::size_t>(row.bits / 8);
    const std::vector<unsigned char> m = bytes_of(n.get(), len), xb = bytes_of(x.get(), len);
    Bignum expected(BN_mod_inverse(nullptr, x.get(), n.get(), ctx));
    ERR_clear_error();
    for (const Radix &r : all_radices()) {
      SCOPED_TRACE(r.name);
      std::vector<std::uint64_t> workspace(r.workspace(len) / 8 + 1);
      std::vector<unsigned char> out(len);
      ASSERT_EQ(r.invert(out.data(), xb.data(), m.data(), len, workspace.data()), expected != nullptr);
      if (expected) {
        EXPECT_EQ(out, bytes_of(expected.get(), len));
      }
    }
  }
  BN_CTX_free(ctx);
}

TEST(ModularInverse, RefusesModuliItCannotTake) {
  std::vector<std::uint64_t> workspace(kwrsa::modular_inverse_workspace(4) / 8 + 1);
  const unsigned char x[4] = {0, 0, 0, 3};
  unsigned char out[4];
  for (const auto &m : {std::vector<unsigned char>{0, 0, 0, 1}, std::vector<unsigned char>{0, 0, 0, 0},
                        std::vector<unsigned char>{0x80, 0, 0, 0}}) {
    SCOPED_TRACE(static_cast<int>(m[0]) * 256 + m[3]);
    EXPECT_FALSE(kwrsa::modular_inverse(out, x, m.data(), 4, workspace.data()));
  }
  // An odd modulus above 1 is taken whichever byte makes it so: 2^-1 = (m + 1) / 2.
  const unsigned char two[4] = {0, 0, 0, 2};
  const struct {
    unsigned char m[4], inverse[4];
  } taken[] = {{{0, 0, 0, 3}, {0, 0, 0, 2}},
               {{0, 0, 1, 1}, {0, 0, 0, 0x81}},
               {{0, 1, 0, 1}, {0, 0, 0x80, 1}},
               {{1, 0, 0, 1}, {0, 0x80, 0, 1}}};
  for (const auto &row : taken) {
    SCOPED_TRACE(&row - taken);
    ASSERT_TRUE(kwrsa::modular_inverse(out, two, row.m, 4, workspace.data()));
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), std::vector<unsigned char>(row.inverse, row.inverse + 4));
  }
}

}  // namespace
