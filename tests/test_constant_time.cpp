// SPDX-License-Identifier: Apache-2.0
// A private key's text is read in constant flow: run under valgrind's memcheck in a build with
// KWRSA_CONSTANT_TIME_VALIDATION, the Base64 body of each private key is marked secret
// (undefined), both encoders are called, and memcheck must report no branch and no memory
// address that depends on it, up to where the DER is handed to OpenSSL. Each key is read in
// every form the library takes (support/pem_forms.h): line ends, blanks, widths, text around.
// The encoders' blinding value is secret too (the encoders mark it so in this build), and so is
// the input of the constant-time inversion, which is checked here in both of its radices, the
// one that the 32-bit DLL uses among them, and in that one's AVX2 form where the CPU runs it,
// and so are the base, the exponent and the modulus of the vector exponentiation, by each of its
// kernels that the CPU runs.
#include "KWRSADll.h"
#include "base64/constant_time.h"
#include "frame/openssl.h"
#include "support/pem_forms.h"
#include "support/test_keys.h"
#include "transforms/safegcd.h"
#include "transforms/safegcd_avx2.h"
#include "transforms/vector_exp.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace kwrsa::test;

// Marks the body of every private key block in text secret: the bytes between the BEGIN line's
// line break and the END line, line breaks and blanks between them included. The bodies are all
// found first, so that the search itself reads no secret byte.
void mark_bodies_secret(const std::string &text) {
  std::vector<std::pair<std::size_t, std::size_t>> bodies;
  for (const char *label : {"-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN PRIVATE KEY-----"}) {
    for (std::size_t at = 0; (at = text.find(label, at)) != std::string::npos;) {
      const std::size_t body = text.find('\n', at) + 1;
      const std::size_t end = text.find("-----END", body);
      ASSERT_NE(end, std::string::npos);
      bodies.emplace_back(body, end - body);
      at = end;
    }
  }
  for (const auto &[at, n] : bodies) kwrsa::ct::classify(text.data() + at, n);
}

// Both encoders' results for the key text, with its bodies secret during the calls.
std::string encodings(const std::string &pem) {
  std::string results;
  for (auto encode : {KWRSAEncode, KWRSAEncode_NoPadding}) {
    char out[1024] = {};
    mark_bodies_secret(pem);
    const std::int32_t code = encode(pem.c_str(), 0, "0constant flow", 14, out, sizeof out);
    kwrsa::ct::declassify(pem.data(), pem.size());
    EXPECT_EQ(code, 0);
    results += std::string(out) + "\n";
  }
  return results;
}

TEST(ConstantTime, PrivateKeyTextDecidesNoBranchAndNoAddress) {
  for (int bits : {1024, 2048, 4096}) {
    const TestKey &key = test_key(bits);
    for (const char *pem : {key.private_pkcs1, key.private_pkcs8}) {
      const std::string expected = encodings(pem);
      for (const Form &form : pem_forms()) {
        if (!form.read) continue;
        SCOPED_TRACE(std::to_string(bits) + " bits, " + form.name);
        EXPECT_EQ(encodings(form.apply(pem)), expected);
      }
    }
  }
}

// x^-1 modulo the modulus, by the inversion of radix R with x secret during the call; for radix
// 2^30 with avx2, by its AVX2 form, the 32-bit DLL's on a CPU with AVX2.
template <class R>
std::vector<unsigned char> inverse(const std::vector<unsigned char> &x,
                                   const std::vector<unsigned char> &m, bool avx2 = false) {
  using Engine = kwrsa::safegcd::Engine<R>;
  std::vector<std::uint64_t> workspace(Engine::interleaved_workspace_size(m.size()) / 8 + 1);
  std::vector<unsigned char> out(m.size());
  kwrsa::ct::classify(x.data(), x.size());
  bool found;
  if constexpr (std::is_same_v<R, kwrsa::safegcd::Radix30>) {
    found = avx2 ? Engine::invert_interleaved(out.data(), x.data(), m.data(), m.size(),
                                              workspace.data(),
                                              &kwrsa::safegcd::update_interleaved_avx2)
                 : Engine::invert(out.data(), x.data(), m.data(), m.size(), workspace.data());
  } else {
    found = Engine::invert(out.data(), x.data(), m.data(), m.size(), workspace.data());
  }
  kwrsa::ct::declassify(x.data(), x.size());
  kwrsa::ct::declassify(out.data(), out.size());
  EXPECT_TRUE(found);
  return out;
}

TEST(ConstantTime, InversionDecidesNoBranchAndNoAddressByItsInput) {
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *n = BN_new(), *x = BN_new(), *expected = BN_new();
  ASSERT_TRUE(ctx != nullptr && n != nullptr && x != nullptr && expected != nullptr);
  for (int bits : {1024, 2048, 4096, 16384}) {
    // The test keys' moduli; 2^16383 + 1 for the largest the library takes.
    if (bits == 16384) {
      BN_zero(n);
      BN_set_bit(n, 16383);
      BN_add_word(n, 1);
    } else {
      BIO *bio = BIO_new_mem_buf(test_key(bits).private_pkcs1, -1);
      RSA *rsa = PEM_read_bio_RSAPrivateKey(bio, nullptr, nullptr, nullptr);
      BIO_free(bio);
      ASSERT_NE(rsa, nullptr);
      BN_copy(n, RSA_get0_n(rsa));
      RSA_free(rsa);
    }
    const auto len = static_cast<std::size_t>(BN_num_bytes(n));
    std::vector<unsigned char> m(len), value(len), want(len);
    BN_bn2binpad(n, m.data(), static_cast<int>(len));
    // 1, n - 1, and the first number from n / 3 on that has an inverse (nothing special
    // about its bits).
    for (int which = 0; which < 3; ++which) {
      SCOPED_TRACE(std::to_string(bits) + " bits, value " + std::to_string(which));
      if (which == 0) BN_one(x);
      if (which == 1) BN_sub(x, n, BN_value_one());
      if (which == 2) {
        BN_div_word(BN_copy(x, n), 3);
        BN_set_bit(x, 0);
        while (BN_mod_inverse(expected, x, n, ctx) == nullptr) BN_add_word(x, 2);
      }
      ASSERT_NE(BN_mod_inverse(expected, x, n, ctx), nullptr);
      BN_bn2binpad(x, value.data(), static_cast<int>(len));
      BN_bn2binpad(expected, want.data(), static_cast<int>(len));
      EXPECT_EQ(inverse<kwrsa::safegcd::Radix30>(value, m), want);
      if (kwrsa::vector_kernel() == kwrsa::VectorKernel::kAvx2) {
        EXPECT_EQ(inverse<kwrsa::safegcd::Radix30>(value, m, true), want) << "by AVX2";
      }
#ifdef KWRSA_SAFEGCD_RADIX62
      EXPECT_EQ(inverse<kwrsa::safegcd::Radix62>(value, m), want);
#endif
    }
  }
  BN_free(expected);
  BN_free(x);
  BN_free(n);
  BN_CTX_free(ctx);
}

// base^e mod m by the vector kernel, with base, e and m secret during the call; by the public
// exponent's form (open), with base and m secret and e public, and R^2 mod m, if given, secret
// as m is.
std::vector<unsigned char> vector_power(kwrsa::VectorKernel kernel, const std::vector<unsigned char> &base,
                                        const std::vector<unsigned char> &e,
                                        const std::vector<unsigned char> &m, bool open = false,
                                        const std::vector<unsigned char> *rr = nullptr) {
  std::vector<unsigned char> workspace(kwrsa::vector_exp_workspace(m.size(), open)), out(m.size());
  std::vector<unsigned char> given = rr != nullptr ? *rr : std::vector<unsigned char>();
  for (auto *v : {&base, &e, &m, static_cast<const std::vector<unsigned char> *>(&given)})
    if (!open || v != &e) kwrsa::ct::classify(v->data(), v->size());
  if (rr != nullptr) {
    EXPECT_TRUE(kwrsa::vector_mod_exp_with(kernel, true, out.data(), base.data(), e.data(),
                                           e.size(), m.data(), m.size(), workspace.data(),
                                           given.data()));
  } else {
    const auto form = open ? kwrsa::vector_mod_exp_public : kwrsa::vector_mod_exp;
    EXPECT_TRUE(form(kernel, out.data(), base.data(), e.data(), e.size(), m.data(), m.size(),
                     workspace.data()));
  }
  for (const auto *v : {&base, &e, &m}) kwrsa::ct::declassify(v->data(), v->size());
  kwrsa::ct::declassify(out.data(), out.size());
  return out;
}

// a b mod m by the vector code, with a, b and m secret during the call, and R^2 mod m, if given,
// secret as m is.
std::vector<unsigned char> vector_product(kwrsa::VectorKernel kernel,
                                          const std::vector<unsigned char> &a,
                                          const std::vector<unsigned char> &b,
                                          const std::vector<unsigned char> &m,
                                          const std::vector<unsigned char> *rr = nullptr) {
  std::vector<unsigned char> workspace(kwrsa::vector_exp_workspace(m.size(), true)), out(m.size());
  std::vector<unsigned char> given = rr != nullptr ? *rr : std::vector<unsigned char>();
  for (const auto *v : {&a, &b, &m, static_cast<const std::vector<unsigned char> *>(&given)})
    kwrsa::ct::classify(v->data(), v->size());
  EXPECT_TRUE(kwrsa::vector_mod_mul_with(kernel, out.data(), a.data(), b.data(), m.data(),
                                         m.size(), workspace.data(),
                                         rr != nullptr ? given.data() : nullptr));
  for (const auto *v : {&a, &b, &m}) kwrsa::ct::declassify(v->data(), v->size());
  kwrsa::ct::declassify(out.data(), out.size());
  return out;
}

TEST(ConstantTime, VectorExponentiationDecidesNoBranchAndNoAddressByItsInputs) {
  std::vector<kwrsa::VectorKernel> kernels{kwrsa::VectorKernel::kSse2};
  if (kwrsa::vector_kernel() == kwrsa::VectorKernel::kAvx2)
    kernels.push_back(kwrsa::VectorKernel::kAvx2);
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *r = BN_new();
  ASSERT_TRUE(ctx != nullptr && r != nullptr);
  // The primes of the test keys with their own CRT exponents (every digit width that their
  // sizes take), then the 16384-bit modulus of the widest shape with a short exponent.
  struct Case {
    std::string name;
    BIGNUM *base, *e, *m;
  };
  std::vector<Case> cases;
  for (int bits : {1024, 2048, 4096, 8192}) {
    BIO *bio = BIO_new_mem_buf(test_key(bits).private_pkcs1, -1);
    RSA *rsa = PEM_read_bio_RSAPrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(rsa, nullptr);
    const BIGNUM *p = RSA_get0_p(rsa), *dp = RSA_get0_dmp1(rsa);
    BIGNUM *base = BN_new();
    BN_sub(base, p, BN_value_one());
    BN_rshift1(base, base);  // (p - 1) / 2: nothing special about its bits
    cases.push_back({std::to_string(bits) + "-bit key's p", base, BN_dup(dp), BN_dup(p)});
    RSA_free(rsa);
  }
  BIGNUM *m = BN_new(), *base = BN_new(), *e = BN_new();
  BN_set_bit(m, 16383);
  BN_add_word(m, 0x1234567);
  BN_sub(base, m, BN_value_one());
  BN_set_word(e, 0xFEDCBA987);
  cases.push_back({"a 16384-bit modulus", base, e, m});
  for (const Case &c : cases) {
    const auto len = static_cast<std::size_t>(BN_num_bytes(c.m));
    std::vector<unsigned char> mb(len), bb(len), eb(static_cast<std::size_t>(BN_num_bytes(c.e))),
        want(len);
    BN_bn2binpad(c.m, mb.data(), static_cast<int>(len));
    BN_bn2binpad(c.base, bb.data(), static_cast<int>(len));
    BN_bn2binpad(c.e, eb.data(), static_cast<int>(eb.size()));
    ASSERT_EQ(BN_mod_exp_mont_consttime(r, c.base, c.e, c.m, ctx, nullptr), 1);
    BN_bn2binpad(r, want.data(), static_cast<int>(len));
    // The public form with the public exponent that keys have, 65537, and with the case's own.
    const std::vector<unsigned char> f4{1, 0, 1};
    std::vector<unsigned char> want_f4(len);
    BIGNUM *e4 = BN_bin2bn(f4.data(), 3, nullptr);
    ASSERT_EQ(BN_mod_exp(r, c.base, e4, c.m, ctx), 1);
    BN_free(e4);
    BN_bn2binpad(r, want_f4.data(), static_cast<int>(len));
    std::vector<unsigned char> rr(len);
    BIGNUM *r2 = BN_new();
    ASSERT_TRUE(BN_set_bit(r2, static_cast<int>(2 * kwrsa::vector_exp_radix_bits(len))) == 1 &&
                BN_mod(r2, r2, c.m, ctx) == 1);
    BN_bn2binpad(r2, rr.data(), static_cast<int>(len));
    BN_free(r2);
    // The product of the base and the power (two numbers with nothing special about them).
    std::vector<unsigned char> want_product(len);
    BIGNUM *power = BN_bin2bn(want.data(), static_cast<int>(len), nullptr);
    ASSERT_TRUE(power != nullptr && BN_mod_mul(r, c.base, power, c.m, ctx) == 1);
    BN_free(power);
    BN_bn2binpad(r, want_product.data(), static_cast<int>(len));
    for (kwrsa::VectorKernel kernel : kernels) {
      SCOPED_TRACE(c.name + (kernel == kwrsa::VectorKernel::kAvx2 ? ", AVX2" : ", SSE2"));
      EXPECT_EQ(vector_power(kernel, bb, eb, mb), want);
      EXPECT_EQ(vector_power(kernel, bb, f4, mb, true), want_f4) << "public, 65537";
      EXPECT_EQ(vector_power(kernel, bb, f4, mb, true, &rr), want_f4) << "public, R^2 given";
      if (len <= 512) {
        EXPECT_EQ(vector_power(kernel, bb, eb, mb, true), want) << "public";
      }
      EXPECT_EQ(vector_product(kernel, bb, want, mb, &rr), want_product) << "product";
      EXPECT_EQ(vector_product(kernel, bb, want, mb), want_product) << "product, R^2 made";
    }
    BN_free(c.base);
    BN_free(c.e);
    BN_free(c.m);
  }
  BN_free(r);
  BN_CTX_free(ctx);
}

}  // namespace
