// SPDX-License-Identifier: Apache-2.0
// The vector exponentiation against OpenSSL's BN_mod_exp_mont_consttime, by every kernel this
// CPU runs, on fixed inputs: the primes of the test keys (the CRT halves of 512 to 16392-bit
// keys) and moduli of other shapes from 1 to 16384 bits; for each, the bases at the edges (0, 1,
// m - 1, m and past it, all ones: the base need not be reduced) and fixed ones with nothing
// special about them, with exponents at the edges (none, 0, 1, 2, all ones) and of the
// modulus's whole length, the key's own CRT exponent among them; and the public exponent's form
// on the same inputs (its long exponents up to 3072 bits, the longest a decoder takes); and the
// product of every two of those bases against BN_mod_mul. Then the inputs it refuses.
#include "support/test_keys.h"
#include "transforms/public_squares.h"
#include "transforms/vector_exp.h"

#include "frame/openssl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

namespace {

using kwrsa::VectorKernel;
using Bytes = std::vector<unsigned char>;

struct FreeBignum {
  void operator()(BIGNUM *p) const { BN_free(p); }
};
using Bignum = std::unique_ptr<BIGNUM, FreeBignum>;

// Fixed bytes with nothing special about them (splitmix64 from seed).
Bytes arbitrary(std::size_t len, std::uint64_t seed) {
  Bytes bytes(len);
  for (unsigned char &b : bytes) {
    std::uint64_t z = (seed += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    b = static_cast<unsigned char>(z ^ (z >> 31));
  }
  return bytes;
}

Bytes bytes_of(const BIGNUM *n, std::size_t len) {
  Bytes out(len);
  EXPECT_EQ(BN_bn2binpad(n, out.data(), static_cast<int>(len)), static_cast<int>(len));
  return out;
}

Bignum number(const Bytes &b) {
  return Bignum(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr));
}

struct Modulus {
  std::string name;
  Bytes m;
  Bytes exponent;  // the key's CRT exponent for its prime, else empty
};

void add_primes(std::vector<Modulus> &all, const std::string &name, const char *pem) {
  BIO *bio = BIO_new_mem_buf(pem, -1);
  RSA *rsa = PEM_read_bio_RSAPrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(rsa, nullptr);
  const BIGNUM *p, *q, *dp, *dq;
  RSA_get0_factors(rsa, &p, &q);
  RSA_get0_crt_params(rsa, &dp, &dq, nullptr);
  for (const auto &[prime, d, which] : {std::make_tuple(p, dp, "p"), std::make_tuple(q, dq, "q")}) {
    const auto len = static_cast<std::size_t>(BN_num_bytes(prime));
    all.push_back({name + " key's " + which, bytes_of(prime, len), bytes_of(d, len)});
  }
  RSA_free(rsa);
}

std::vector<Modulus> moduli() {
  std::vector<Modulus> all;
  for (int bits : {512, 1024, 2047, 2048, 3072, 4096, 8192})
    add_primes(all, "the " + std::to_string(bits) + "-bit test", kwrsa::test::test_key(bits).private_pkcs1);
  add_primes(all, "the 16392-bit test", kwrsa::test::kModulusTooLargePrivate);
  // 1, 3, 255, and 2^b - 1: all ones.
  for (unsigned value : {1u, 3u, 255u}) all.push_back({std::to_string(value), {static_cast<unsigned char>(value)}, {}});
  for (std::size_t len : {8u, 128u, 2048u}) all.push_back({"2^" + std::to_string(8 * len) + " - 1", Bytes(len, 0xFF), {}});
  // 2^(b-1) + 1: a one, a long run of zeros, a one; and a first byte of 1.
  for (std::size_t len : {64u, 512u}) {
    Bytes m(len, 0);
    m.front() = 0x80;
    m.back() = 1;
    all.push_back({"2^" + std::to_string(8 * len - 1) + " + 1", m, {}});
    m.front() = 1;
    all.push_back({"2^" + std::to_string(8 * len - 8) + " + 1", m, {}});
  }
  // Arbitrary odd numbers, up to the 16384 bits of the largest modulus taken, and on each side of
  // the lengths where the digits narrow (2^28 up to 443 bytes, 2^27 up to 1723, 2^26 beyond).
  for (std::size_t len : {3u, 100u, 333u, 443u, 444u, 1000u, 1723u, 1724u, 2048u}) {
    Bytes m = arbitrary(len, len);
    m.front() |= 1;
    m.back() |= 1;
    all.push_back({"an arbitrary odd " + std::to_string(8 * len) + "-bit number", m, {}});
  }
  return all;
}

// What OpenSSL's constant-time exponentiation gives.
Bytes expected(const Bytes &base, const Bytes &e, const Bytes &m, BN_CTX *ctx) {
  Bignum b = number(base), x = number(e), n = number(m), r(BN_new());
  EXPECT_EQ(BN_mod_exp_mont_consttime(r.get(), b.get(), x.get(), n.get(), ctx, nullptr), 1);
  return bytes_of(r.get(), m.size());
}

std::vector<VectorKernel> kernels() {
  std::vector<VectorKernel> all;
  if (kwrsa::vector_kernel() != VectorKernel::kNone) all.push_back(VectorKernel::kSse2);
  if (kwrsa::vector_kernel() == VectorKernel::kAvx2) all.push_back(VectorKernel::kAvx2);
  return all;
}

const char *name_of(VectorKernel k) { return k == VectorKernel::kAvx2 ? "AVX2" : "SSE2"; }

// R^2 mod m, as a caller to whom m is public gives it.
Bytes r_squared(const Bytes &m) {
  Bignum r2(BN_new()), n = number(m);
  BN_CTX *ctx = BN_CTX_new();
  const int bits = static_cast<int>(2 * kwrsa::vector_exp_radix_bits(m.size()));
  EXPECT_TRUE(BN_set_bit(r2.get(), bits) == 1 && BN_mod(r2.get(), r2.get(), n.get(), ctx) == 1);
  BN_CTX_free(ctx);
  return bytes_of(r2.get(), m.size());
}

// a b mod m by the vector code, with R^2 mod m given (rr) or made in constant flow.
Bytes product(VectorKernel kernel, const Bytes &a, const Bytes &b, const Bytes &m, bool rr) {
  std::vector<unsigned char> workspace(kwrsa::vector_exp_workspace(m.size(), true));
  Bytes out(m.size(), 0xA5);
  const Bytes given = rr ? r_squared(m) : Bytes();
  EXPECT_TRUE(kwrsa::vector_mod_mul_with(kernel, out.data(), a.data(), b.data(), m.data(),
                                         m.size(), workspace.data(), rr ? given.data() : nullptr));
  return out;
}

// By the secret exponent's form, or (open) the public one's; with R^2 mod m given (rr), as a
// caller to whom m is public gives it.
Bytes power(VectorKernel kernel, const Bytes &base, const Bytes &e, const Bytes &m,
            bool open = false, bool rr = false) {
  // Of the size each form asks for, no more: the sanitizers' build sees a step past it.
  std::vector<unsigned char> workspace(kwrsa::vector_exp_workspace(m.size(), open));
  Bytes out(m.size(), 0xA5);
  if (rr) {
    const Bytes given = r_squared(m);
    EXPECT_TRUE(kwrsa::vector_mod_exp_with(kernel, open, out.data(), base.data(), e.data(),
                                           e.size(), m.data(), m.size(), workspace.data(),
                                           given.data()));
    return out;
  }
  const auto form = open ? kwrsa::vector_mod_exp_public : kwrsa::vector_mod_exp;
  EXPECT_TRUE(form(kernel, out.data(), base.data(), e.data(), e.size(), m.data(), m.size(),
                   workspace.data()));
  return out;
}

TEST(VectorExp, EveryKernelThisCpuRuns) {
  // Each x86 CPU of this century has SSE2; which kernels ran is in the test's record.
  ASSERT_NE(kwrsa::vector_kernel(), VectorKernel::kNone);
  RecordProperty("kernels", kernels().size() == 2 ? "SSE2 AVX2" : "SSE2");
}

TEST(VectorExp, AgreesWithOpenSslOnTheTable) {
  BN_CTX *ctx = BN_CTX_new();
  ASSERT_NE(ctx, nullptr);
  for (const Modulus &mod : moduli()) {
    const std::size_t len = mod.m.size();
    const Bignum n = number(mod.m);
    const auto add = [&](BIGNUM *x, long delta) {
      Bignum r(BN_dup(x));
      if (delta >= 0) BN_add_word(r.get(), static_cast<BN_ULONG>(delta));
      else BN_sub_word(r.get(), static_cast<BN_ULONG>(-delta));
      return r;
    };
    std::vector<std::pair<std::string, Bytes>> bases = {
        {"0", Bytes(len, 0)}, {"all ones", Bytes(len, 0xFF)}, {"arbitrary", arbitrary(len, 7 * len)}};
    Bytes one(len, 0);
    one.back() = 1;
    bases.emplace_back("1", one);
    if (!BN_is_one(n.get())) bases.emplace_back("m - 1", bytes_of(add(n.get(), -1).get(), len));
    bases.emplace_back("m", mod.m);
    if (BN_num_bytes(add(n.get(), 1).get()) <= static_cast<int>(len))
      bases.emplace_back("m + 1", bytes_of(add(n.get(), 1).get(), len));
    std::vector<std::pair<std::string, Bytes>> short_exponents = {
        {"none", {}}, {"0", Bytes(len <= 512 ? len : 64, 0)}, {"1", {1}}, {"2", {2}},
        {"65537", {1, 0, 1}},
        {"16 bytes of ones", Bytes(16, 0xFF)}};
    // Beyond 4096 bits a full exponentiation takes seconds: one exponent of the whole length
    // (for a key's prime its own), and past the primes of the largest keys one of 1024 bits.
    std::vector<std::pair<std::string, Bytes>> long_exponents;
    if (len <= 512) {
      long_exponents = {{"all ones", Bytes(len, 0xFF)}, {"arbitrary", arbitrary(len, 11 * len)}};
      if (!mod.exponent.empty()) long_exponents.emplace_back("the CRT exponent", mod.exponent);
    } else if (!mod.exponent.empty()) {
      long_exponents = {{"the CRT exponent", mod.exponent}};
    } else {
      long_exponents = {{"arbitrary", arbitrary(len <= 1025 ? len : 128, 11 * len)}};
    }

    const auto check = [&](const std::string &base_name, const Bytes &base,
                           const std::string &e_name, const Bytes &e) {
      const Bytes want = expected(base, e, mod.m, ctx);
      for (VectorKernel kernel : kernels()) {
        SCOPED_TRACE(mod.name + ", base " + base_name + ", exponent " + e_name + ", " +
                     name_of(kernel));
        EXPECT_EQ(power(kernel, base, e, mod.m), want);
        // Up to 3072 bits, the longest public exponent a decoder takes (below a modulus of at most
        // 3072 bits; past that OpenSSL takes 64).
        if (e.size() <= 384) {
          EXPECT_EQ(power(kernel, base, e, mod.m, true), want) << "public";
          EXPECT_EQ(power(kernel, base, e, mod.m, true, true), want) << "public, R^2 given";
        }
      }
    };
    for (const auto &[base_name, base] : bases)
      for (const auto &[e_name, e] : short_exponents) check(base_name, base, e_name, e);
    // The whole length costs the most: every base up to 4096 bits, the arbitrary one beyond.
    for (const auto &[base_name, base] : bases)
      if (len <= 512 || base_name == "arbitrary")
        for (const auto &[e_name, e] : long_exponents) check(base_name, base, e_name, e);
    // Products, of the bases reduced or not, with R^2 given and made.
    for (const auto &[a_name, a] : bases)
      for (const auto &[b_name, b] : bases) {
        Bignum x = number(a), y = number(b), want(BN_new());
        ASSERT_EQ(BN_mod_mul(want.get(), x.get(), y.get(), n.get(), ctx), 1);
        for (VectorKernel kernel : kernels()) {
          SCOPED_TRACE(mod.name + ", product of " + a_name + " and " + b_name + ", " +
                       name_of(kernel));
          EXPECT_EQ(product(kernel, a, b, mod.m, true), bytes_of(want.get(), len));
          EXPECT_EQ(product(kernel, a, b, mod.m, false), bytes_of(want.get(), len)) << "R^2 made";
        }
      }
  }
  BN_CTX_free(ctx);
}

// The 32-bit DLL's public operation (public_squares.h), beside BN_mod_exp: the moduli of the
// table with every base of it (those not below m go to OpenSSL's own, as do a number flagged
// constant-time, an exponent of 0 and no Montgomery form), by exponents from 1 to one of 3072
// bits.
TEST(VectorExp, ThePublicOperationBySquaresAgreesWithOpenSsl) {
  BN_CTX *ctx = BN_CTX_new();
  ASSERT_NE(ctx, nullptr);
  const std::vector<Bytes> exponents = {{0}, {1}, {2}, {3}, {1, 0, 1}, {1, 0, 3},
                                        Bytes(8, 0xFF), arbitrary(384, 5)};
  for (const Modulus &mod : moduli()) {
    const std::size_t len = mod.m.size();
    if (len > 1025) continue;  // the keys' moduli of up to 16392 bits have primes of that size
    const Bignum n = number(mod.m);
    BN_MONT_CTX *mont = BN_MONT_CTX_new();
    ASSERT_EQ(BN_MONT_CTX_set(mont, n.get(), ctx), 1) << mod.name;
    Bignum m_minus_1(BN_dup(n.get())), m_plus_1(BN_dup(n.get()));
    BN_sub_word(m_minus_1.get(), 1);
    BN_add_word(m_plus_1.get(), 1);
    std::vector<std::pair<std::string, Bignum>> bases;
    bases.emplace_back("0", number(Bytes(len, 0)));
    bases.emplace_back("1", number(Bytes{1}));
    bases.emplace_back("arbitrary", number(arbitrary(len, 3 * len)));
    bases.emplace_back("m - 1", std::move(m_minus_1));
    bases.emplace_back("m", number(mod.m));
    bases.emplace_back("m + 1", std::move(m_plus_1));
    for (const auto &[name, base] : bases)
      for (const Bytes &e : exponents) {
        Bignum x = number(e), want(BN_new()), got(BN_new());
        SCOPED_TRACE(mod.name + ", base " + name + ", a " + std::to_string(e.size()) +
                     "-byte exponent");
        ASSERT_EQ(BN_mod_exp(want.get(), base.get(), x.get(), n.get(), ctx), 1);
        for (BN_MONT_CTX *given : {mont, static_cast<BN_MONT_CTX *>(nullptr)}) {
          ASSERT_EQ(kwrsa::public_mod_exp_by_squares(got.get(), base.get(), x.get(), n.get(), ctx,
                                                     given),
                    1);
          EXPECT_EQ(BN_cmp(got.get(), want.get()), 0) << (given ? "" : "no Montgomery form");
        }
        // The result in place of its base.
        Bignum r(BN_dup(base.get()));
        ASSERT_EQ(kwrsa::public_mod_exp_by_squares(r.get(), r.get(), x.get(), n.get(), ctx, mont),
                  1);
        EXPECT_EQ(BN_cmp(r.get(), want.get()), 0) << "in place";
      }
    BN_MONT_CTX_free(mont);
  }
  BN_CTX_free(ctx);
}

TEST(VectorExp, RefusesWhatItDoesNotTake) {
  std::vector<unsigned char> workspace(kwrsa::vector_exp_workspace(kwrsa::kVectorExpLargest));
  const Bytes base(4, 2), e{3};
  struct Case {
    const char *name;
    Bytes m;
    VectorKernel kernel;
  };
  std::vector<Case> cases = {
      {"an even modulus", {0x12, 0x34, 0x56, 0x78}, VectorKernel::kSse2},
      {"a first byte of zero", {0x00, 0x34, 0x56, 0x79}, VectorKernel::kSse2},
      {"no kernel", {0x12, 0x34, 0x56, 0x79}, VectorKernel::kNone},
  };
  if (kwrsa::vector_kernel() != VectorKernel::kAvx2)
    cases.push_back({"a kernel this CPU lacks", {0x12, 0x34, 0x56, 0x79}, VectorKernel::kAvx2});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.m.size(), 0xA5);
    for (const auto form : {kwrsa::vector_mod_exp, kwrsa::vector_mod_exp_public}) {
      EXPECT_FALSE(form(c.kernel, out.data(), base.data(), e.data(), e.size(), c.m.data(),
                        c.m.size(), workspace.data()));
      EXPECT_EQ(out, Bytes(c.m.size(), 0xA5));
    }
    // The product trusts its caller's kernel, as vector_mod_exp_with does.
    if (std::string(c.name) != "a kernel this CPU lacks") {
      EXPECT_FALSE(kwrsa::vector_mod_mul_with(c.kernel, out.data(), base.data(), base.data(),
                                              c.m.data(), c.m.size(), workspace.data()));
      EXPECT_EQ(out, Bytes(c.m.size(), 0xA5));
    }
  }
  // No modulus, and one past 16384 bits.
  Bytes big(kwrsa::kVectorExpLargest + 1, 0xFF), out(big.size());
  EXPECT_FALSE(kwrsa::vector_mod_exp(VectorKernel::kSse2, out.data(), big.data(), e.data(), 1,
                                     big.data(), 0, workspace.data()));
  EXPECT_FALSE(kwrsa::vector_mod_exp(VectorKernel::kSse2, out.data(), big.data(), e.data(), 1,
                                     big.data(), big.size(), workspace.data()));
  for (const std::size_t len : {std::size_t{0}, big.size()})
    EXPECT_FALSE(kwrsa::vector_mod_mul_with(VectorKernel::kSse2, out.data(), big.data(),
                                            big.data(), big.data(), len, workspace.data()));
}

}  // namespace
