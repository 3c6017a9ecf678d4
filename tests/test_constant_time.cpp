// SPDX-License-Identifier: Apache-2.0
// A private key's text is read in constant flow: run under valgrind's memcheck in a build with
// KWRSA_CONSTANT_TIME_VALIDATION, the Base64 body of each private key is marked secret
// (undefined), both encoders are called, and memcheck must report no branch and no memory
// address that depends on it, up to where the DER is handed to OpenSSL. Each key is read in
// every form the library takes (support/pem_forms.h): line ends, blanks, widths, text around.
// The encoders' blinding value is secret too (the encoders mark it so in this build), and so is
// the input of the constant-time inversion, which is checked here in both of its radices, the
// one that the 32-bit DLL uses among them.
#include "KWRSADll.h"
#include "base64/constant_time.h"
#include "frame/openssl.h"
#include "support/pem_forms.h"
#include "support/test_keys.h"
#include "transforms/safegcd.h"

#include <gtest/gtest.h>

#include <string>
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

// x^-1 modulo the modulus, by the inversion of radix R with x secret during the call.
template <class R>
std::vector<unsigned char> inverse(const std::vector<unsigned char> &x,
                                   const std::vector<unsigned char> &m) {
  using Engine = kwrsa::safegcd::Engine<R>;
  std::vector<std::uint64_t> workspace(Engine::workspace_size(m.size()) / 8 + 1);
  std::vector<unsigned char> out(m.size());
  kwrsa::ct::classify(x.data(), x.size());
  const bool found = Engine::invert(out.data(), x.data(), m.data(), m.size(), workspace.data());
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

}  // namespace
