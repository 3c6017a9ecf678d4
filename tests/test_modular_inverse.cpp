// SPDX-License-Identifier: Apache-2.0
// The library's constant-time inverse against OpenSSL's BN_mod_inverse, in both radices (the
// library's own build uses one of them), on fixed inputs: the test keys' moduli and moduli of
// other shapes from 3 to 16384 bits, and for each the values at the edges (1, 2, n - 1, n - 2,
// long runs of zero or of one bits, halves), fixed values with nothing special about them, and
// values with no inverse (0, a factor of n).
#include "support/test_keys.h"
#include "transforms/modular_inverse.h"
#include "transforms/safegcd.h"

#include "frame/openssl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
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
