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

std::vector<unsigned char> bytes_of(const BIGNUM *x) {
  std::vector<unsigned char> b(static_cast<std::size_t>(BN_num_bytes(x)));
  BN_bn2bin(x, b.data());
  return b;
}

TEST(Blinding, AValueWithNoInverseIsDrawnAgain) {
  const TestKey &key = test_key(2048);
  BIO *bio = BIO_new_mem_buf(key.private_pkcs1, -1);
  RSA *rsa = PEM_read_bio_RSAPrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(rsa, nullptr);
  const std::vector<unsigned char> p = bytes_of(RSA_get0_p(rsa)), q = bytes_of(RSA_get0_q(rsa));
  RSA_free(rsa);

  char expected[2][400];
  ASSERT_EQ(KWRSAEncode(key.private_pkcs8, 0, "hello", 5, expected[0], sizeof expected[0]), 0);
  ASSERT_EQ(KWRSAEncode_NoPadding(key.private_pkcs8, 0, "0hello", 6, expected[1],
                                  sizeof expected[1]), 0);

  const struct {
    const char *name;
    std::vector<std::vector<unsigned char>> values;
    bool repeat;
    bool encodes;
  } rows[] = {
      {"a prime factor of n, then 2", {p}, false, true},
      {"zero, then 2", {{0}}, false, true},
      {"both prime factors, zero, then 2", {q, {0}, p}, false, true},
      {"a prime factor of n at every draw", {p}, true, false},
      {"zero at every draw", {{0}}, true, false},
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
      EXPECT_GT(draws, row.values.size() - (row.repeat ? 1 : 0));  // it drew past each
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

}  // namespace
