// SPDX-License-Identifier: Apache-2.0
// The encoders' blinding value r is drawn again where it has no inverse modulo n: OpenSSL's
// generator is replaced by one that hands out chosen values (a prime factor of n, zero), and the
// encoders must still give the right text, or, where every draw has no inverse, -1 with the
// output untouched. The text does not depend on r: block type 1 holds no random octets.
#include "KWRSADll.h"
#include "support/test_keys.h"

#include "frame/openssl.h"

#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kwrsa::test;

// The values the generator hands out, one a call, each as a number in big-endian bytes of the
// length asked for; once they are used up (unless repeat_last), the number 2.
std::vector<std::vector<unsigned char>> script;
bool repeat_last = false;
std::size_t draws = 0;

int scripted_bytes(unsigned char *buf, int num) {
  std::vector<unsigned char> value = {2};
  if (draws < script.size())
    value = script[draws];
  else if (repeat_last && !script.empty())
    value = script.back();
  ++draws;
  const auto n = static_cast<std::size_t>(num);
  if (value.size() > n) return 0;
  std::memset(buf, 0, n);
  std::memcpy(buf + n - value.size(), value.data(), value.size());
  return 1;
}
int scripted_status() { return 1; }

const RAND_METHOD kScripted = {nullptr, scripted_bytes, nullptr, nullptr, scripted_bytes,
                               scripted_status};

// The 2048-bit test key's numbers.
RSA *test_rsa() {
  BIO *bio = BIO_new_mem_buf(test_key(2048).private_pkcs1, -1);
  RSA *rsa = PEM_read_bio_RSAPrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return rsa;
}

std::vector<unsigned char> bytes_of(const BIGNUM *x) {
  std::vector<unsigned char> b(static_cast<std::size_t>(BN_num_bytes(x)));
  BN_bn2bin(x, b.data());
  return b;
}

TEST(Blinding, AValueWithNoInverseIsDrawnAgain) {
  const TestKey &key = test_key(2048);
  RSA *rsa = test_rsa();
  ASSERT_NE(rsa, nullptr);
  const std::vector<unsigned char> p = bytes_of(RSA_get0_p(rsa)), q = bytes_of(RSA_get0_q(rsa));
  RSA_free(rsa);

  char expected[2][400];
  ASSERT_EQ(KWRSAEncode(key.private_pkcs8, 0, "hello", 5, expected[0], sizeof expected[0]), 0);
  ASSERT_EQ(KWRSAEncode_NoPadding(key.private_pkcs8, 0, "0hello", 6, expected[1],
                                  sizeof expected[1]), 0);

  // draws: exactly how many values the call takes: none after the first that serves, none past
  // the 33rd, and none for OpenSSL's own blinding, which is off for the call's key object.
  const struct {
    const char *name;
    std::vector<std::vector<unsigned char>> values;
    bool repeat;
    bool encodes;
    std::size_t draws;
  } rows[] = {
      {"2 at once", {}, false, true, 1},
      {"a prime factor of n, then 2", {p}, false, true, 2},
      {"zero, then 2", {{0}}, false, true, 2},
      {"both prime factors, zero, then 2", {q, {0}, p}, false, true, 4},
      // A damaged modulus with small factors fails a draw often; OpenSSL's own blinding draws up
      // to 33 times, and so do the encoders, so that such a key's results stay what they were.
      {"a prime factor of n 32 times, then 2", std::vector<std::vector<unsigned char>>(32, p), false, true, 33},
      {"a prime factor of n at every draw", {p}, true, false, 33},
      {"zero at every draw", {{0}}, true, false, 33},
  };
  for (const auto &row : rows) {
    for (int raw = 0; raw < 2; ++raw) {
      SCOPED_TRACE(std::string(row.name) + (raw ? ", raw" : ", padded"));
      script = row.values;
      repeat_last = row.repeat;
      draws = 0;
      ASSERT_EQ(RAND_set_rand_method(&kScripted), 1);
      char out[400];
      std::memset(out, 'Z', sizeof out);
      const std::int32_t code =
          raw ? KWRSAEncode_NoPadding(key.private_pkcs8, 0, "0hello", 6, out, sizeof out)
              : KWRSAEncode(key.private_pkcs8, 0, "hello", 5, out, sizeof out);
      RAND_set_rand_method(nullptr);
      EXPECT_EQ(draws, row.draws);
      if (row.encodes) {
        EXPECT_EQ(code, 0);
        EXPECT_STREQ(out, expected[raw]);
      } else {
        EXPECT_EQ(code, -1);
        EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'Z'));
      }
    }
  }
}

// The private operation's input, as OpenSSL's RSA method is handed it, and its calls.
std::vector<unsigned char> seen;
int private_calls = 0;
int (*openssl_private_encrypt)(int, const unsigned char *, unsigned char *, RSA *, int) = nullptr;
int recording_private_encrypt(int length, const unsigned char *from, unsigned char *to, RSA *rsa,
                              int padding) {
  seen.assign(from, from + length);
  ++private_calls;
  return openssl_private_encrypt(length, from, to, rsa, padding);
}

// With r = 2 (every draw hands out 2), the private operation must be handed the block times 2^e
// modulo n: the block itself, which block type 1 would give the same text for, is not blinded.
TEST(Blinding, ThePrivateOperationIsHandedTheBlockTimesRToTheE) {
  const TestKey &key = test_key(2048);
  RSA *rsa = test_rsa();
  ASSERT_NE(rsa, nullptr);
  const int k = RSA_size(rsa);
  RSA_METHOD *recording = RSA_meth_dup(RSA_get_default_method());
  ASSERT_NE(recording, nullptr);
  openssl_private_encrypt = RSA_meth_get_priv_enc(recording);
  RSA_meth_set_priv_enc(recording, recording_private_encrypt);
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *two_to_e = BN_new(), *x = BN_new();
  ASSERT_TRUE(ctx != nullptr && two_to_e != nullptr && x != nullptr);
  BN_set_word(x, 2);
  BN_mod_exp(two_to_e, x, RSA_get0_e(rsa), RSA_get0_n(rsa), ctx);
  for (int raw = 0; raw < 2; ++raw) {
    SCOPED_TRACE(raw ? "raw" : "padded");
    std::vector<unsigned char> block(static_cast<std::size_t>(k), 0);
    if (raw)
      std::memcpy(block.data(), "0hello", 6);
    else
      ASSERT_EQ(RSA_padding_add_PKCS1_type_1(block.data(), k,
                                             reinterpret_cast<const unsigned char *>("hello"), 5), 1);
    BN_bin2bn(block.data(), k, x);
    BN_mod_mul(x, x, two_to_e, RSA_get0_n(rsa), ctx);
    std::vector<unsigned char> want(static_cast<std::size_t>(k));
    BN_bn2binpad(x, want.data(), k);

    char expected[400], out[400];
    ASSERT_EQ(raw ? KWRSAEncode_NoPadding(key.private_pkcs8, 0, "0hello", 6, expected, sizeof expected)
                  : KWRSAEncode(key.private_pkcs8, 0, "hello", 5, expected, sizeof expected), 0);
    script.clear();
    repeat_last = false;
    seen.clear();
    RSA_set_default_method(recording);
    ASSERT_EQ(RAND_set_rand_method(&kScripted), 1);
    const std::int32_t code =
        raw ? KWRSAEncode_NoPadding(key.private_pkcs8, 0, "0hello", 6, out, sizeof out)
            : KWRSAEncode(key.private_pkcs8, 0, "hello", 5, out, sizeof out);
    RAND_set_rand_method(nullptr);
    RSA_set_default_method(RSA_PKCS1_OpenSSL());
    EXPECT_EQ(code, 0);
    EXPECT_STREQ(out, expected);
    EXPECT_TRUE(seen == want) << (seen == block ? "handed the block itself" : "handed something else");
  }
  BN_free(x);
  BN_free(two_to_e);
  BN_CTX_free(ctx);
  RSA_meth_free(recording);
  RSA_free(rsa);
}

// A key whose public exponent is refused never reaches the private operation: not a key with
// the exponent 0, whose blinding factor r^0 = 1 would hand it the block itself, nor one whose
// exponent is even or too small for its texts to prove anything.
TEST(Blinding, NoKeyOfARefusedExponentReachesThePrivateOperation) {
  RSA_METHOD *recording = RSA_meth_dup(RSA_get_default_method());
  ASSERT_NE(recording, nullptr);
  openssl_private_encrypt = RSA_meth_get_priv_enc(recording);
  RSA_meth_set_priv_enc(recording, recording_private_encrypt);
  // The first row, a key that is taken, shows that the recording sees the private operation.
  const struct {
    const char *name, *pem;
    bool taken;
  } rows[] = {{"exponent 65537", test_key(2048).private_pkcs1, true},
              {"exponent 0", kExponentZeroPrivate, false},
              {"exponent 3", kExponent3Private, false},
              {"exponent 65535", kExponent65535Private, false},
              {"exponent 65538", kExponentEvenPrivate, false}};
  for (const auto &row : rows) {
    for (int raw = 0; raw < 2; ++raw) {
      SCOPED_TRACE(std::string(row.name) + (raw ? ", raw" : ", padded"));
      private_calls = 0;
      RSA_set_default_method(recording);
      char out[400];
      std::memset(out, 'Z', sizeof out);
      const std::int32_t code = raw ? KWRSAEncode_NoPadding(row.pem, 0, "0hello", 6, out, sizeof out)
                                    : KWRSAEncode(row.pem, 0, "hello", 5, out, sizeof out);
      RSA_set_default_method(RSA_PKCS1_OpenSSL());
      EXPECT_EQ(code, row.taken ? 0 : -1);
      EXPECT_EQ(private_calls, row.taken ? 1 : 0);
      if (!row.taken) {
        EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'Z'));
      }
    }
  }
  RSA_meth_free(recording);
}

}  // namespace
