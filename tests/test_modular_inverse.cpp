// SPDX-License-Identifier: Apache-2.0
// The library's constant-time inverse against OpenSSL's BN_mod_inverse, in both radices (the
// library's own build uses one of them), on fixed inputs: the test keys' moduli and moduli of
// other shapes from 3 to 16384 bits, and for each the values at the edges (1, 2, n - 1, n - 2,
// long runs of zero or of one bits, halves), fixed values with nothing special about them, and
// values with no inverse (0, a factor of n); and one batch's update at the edges of its range.
#include "support/test_keys.h"
#include "transforms/modular_inverse.h"
#include "transforms/safegcd.h"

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

TEST(ModularInverse, AgreesWithOpenSslOnEveryModulusSizeAndEdgeValue) {
  std::vector<Radix> radices = {radix<kwrsa::safegcd::Radix30>("radix 2^30"),
                                {"the library's", &kwrsa::modular_inverse,
                                 &kwrsa::modular_inverse_workspace}};
#ifdef KWRSA_SAFEGCD_RADIX62
  radices.push_back(radix<kwrsa::safegcd::Radix62>("radix 2^62"));
#endif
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

// One batch's update of d and e, at the edges of what a batch can bring: matrices whose rows
// reach |u| + |v| = 2^kBits, and d and e at the ends of (-2m, m). The results must stay in
// (-2m, m), the range the final reduction takes, and be (u d + v e) / 2^kBits modulo m. The
// values met in inversions stay far from these edges.
template <class R>
void check_update_edges(const BIGNUM *m, BN_CTX *ctx) {
  using E = kwrsa::safegcd::Engine<R>;
  using Limb = typename E::Limb;
  const std::size_t len = static_cast<std::size_t>(BN_num_bytes(m)), n = E::limbs(len);
  const auto limbs_of = [&](const BIGNUM *x) {
    std::vector<Limb> a(n);
    Bignum v(BN_dup(x));
    const bool negative = BN_is_negative(v.get()) != 0;
    BN_set_negative(v.get(), 0);
    const std::vector<unsigned char> b = bytes_of(v.get(), len + 1);
    E::from_bytes(a.data(), n, b.data() + 1, len);
    a[n - 1] += static_cast<Limb>(b[0]) << ((8 * len) - (n - 1) * static_cast<std::size_t>(E::kBits));
    if (negative) E::negate_where(a.data(), ~typename E::ULimb{0}, n);
    return a;
  };
  const auto number_of = [&](const std::vector<Limb> &a) {
    Bignum v(BN_new());
    for (std::size_t i = n; i-- > 0;) {
      BN_lshift(v.get(), v.get(), E::kBits);
      const Limb x = a[i];
      if (x >= 0)
        BN_add_word(v.get(), static_cast<BN_ULONG>(x));
      else
        BN_sub_word(v.get(), static_cast<BN_ULONG>(-static_cast<long long>(x)));
    }
    return v;
  };
  const Limb top = static_cast<Limb>(Limb{1} << E::kBits);  // 2^kBits
  const Limb half = static_cast<Limb>(Limb{1} << (E::kBits - 1));
  const typename E::Matrix matrices[] = {
      {top, 0, 0, top}, {-top, 0, 0, -top}, {half, half, half, half}, {-half, -half, half, -half},
      {half, -half, -half, half}, {top - 1, 1, 1, top - 1}, {0, top, -top, 0}};
  Bignum lo(BN_dup(m)), hi(BN_dup(m));
  BN_lshift1(lo.get(), lo.get());
  BN_set_negative(lo.get(), 1);  // -2m
  Bignum edges[] = {plus(Bignum(BN_dup(lo.get())), 1), plus(Bignum(BN_dup(m)), -1),
                    Bignum(BN_new()), plus(Bignum(BN_new()), 1)};
  BN_zero(edges[2].get());
  std::vector<Limb> mm = limbs_of(m);
  const auto minv = static_cast<typename E::ULimb>(
      E::inverse_mod_word(static_cast<typename E::ULimb>(mm[0])) & E::kMask);
  Bignum two_k(BN_new());
  BN_set_bit(two_k.get(), E::kBits);
  for (const auto &t : matrices)
    for (const Bignum &d0 : edges)
      for (const Bignum &e0 : edges) {
        std::vector<Limb> d = limbs_of(d0.get()), e = limbs_of(e0.get());
        E::update_de(d.data(), e.data(), t, mm.data(), minv, n);
        for (const auto &[got, a, b] : {std::make_tuple(&d, t.u, t.v), std::make_tuple(&e, t.q, t.r)}) {
          Bignum v = number_of(*got);
          EXPECT_GT(BN_cmp(v.get(), lo.get()), 0);
          EXPECT_LT(BN_cmp(v.get(), hi.get()), 0);
          // v 2^kBits = a d0 + b e0 modulo m
          Bignum left(BN_new()), right(BN_new()), x(BN_new()), y(BN_new());
          BN_mod_mul(left.get(), v.get(), two_k.get(), m, ctx);
          BN_set_word(x.get(), static_cast<BN_ULONG>(a < 0 ? -static_cast<long long>(a) : a));
          BN_set_negative(x.get(), a < 0);
          BN_set_word(y.get(), static_cast<BN_ULONG>(b < 0 ? -static_cast<long long>(b) : b));
          BN_set_negative(y.get(), b < 0);
          BN_mul(x.get(), x.get(), d0.get(), ctx);
          BN_mul(y.get(), y.get(), e0.get(), ctx);
          BN_add(right.get(), x.get(), y.get());
          BN_nnmod(right.get(), right.get(), m, ctx);
          EXPECT_EQ(BN_cmp(left.get(), right.get()), 0);
        }
      }
}

TEST(ModularInverse, AnUpdateKeepsItsRangeAtTheEdges) {
  BN_CTX *ctx = BN_CTX_new();
  ASSERT_NE(ctx, nullptr);
  for (const Modulus &m : moduli()) {
    if (BN_num_bits(m.n.get()) < 64) continue;
    SCOPED_TRACE("modulus " + m.name);
    check_update_edges<kwrsa::safegcd::Radix30>(m.n.get(), ctx);
#ifdef KWRSA_SAFEGCD_RADIX62
    check_update_edges<kwrsa::safegcd::Radix62>(m.n.get(), ctx);
#endif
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
}

}  // namespace
