// SPDX-License-Identifier: Apache-2.0
// What a call leaves in OpenSSL's own state, seen from a program that links the library's
// objects and so shares its OpenSSL: no released or still live block holds anything of the
// private key (its numbers, its PEM text), the text given to an encoder or the bytes a decoder
// recovered, and the thread's error queue is as the call found it. OpenSSL's allocator is replaced before
// anything allocates, so that every block is seen as it is released.
#include "KWRSADll.h"
#include "base64/base64.h"
#include "frame/openssl.h"  // the RSA-typed interfaces, as the library uses them
#include "support/test_keys.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using namespace kwrsa::test;

std::mutex blocks_mutex;
std::map<void *, std::size_t> *blocks;  // live blocks and their sizes

// Bytes that must not survive in a block: whole values, and every 16-character window of a key's
// PEM body (a piece of a line is as good as the line to someone reading the heap).
constexpr std::size_t kWindow = 16;
struct Secrets {
  std::vector<std::string> values;
  std::unordered_set<std::string> windows;

  bool held_in(const char *start, std::size_t size) const {
    const char *end = start + size;
    for (const std::string &value : values)
      if (std::search(start, end, value.begin(), value.end()) != end) return true;
    for (std::size_t i = 0; !windows.empty() && i + kWindow <= size; ++i)
      if (windows.count(std::string(start + i, kWindow)) != 0) return true;
    return false;
  }
};
Secrets secrets;
int released_with_secret = 0;  // released blocks that held one of them

// New blocks are zero-filled, so that a block shows only what was written into it in its life,
// not what an earlier one left in the same memory.
void *tracked_malloc(std::size_t size, const char *, int) {
  void *p = std::calloc(size == 0 ? 1 : size, 1);
  const std::lock_guard<std::mutex> lock(blocks_mutex);
  if (p != nullptr && blocks != nullptr) (*blocks)[p] = size;
  return p;
}

void inspect_and_forget(void *p) {
  if (blocks == nullptr) return;
  const auto it = blocks->find(p);
  if (it == blocks->end()) return;
  if (secrets.held_in(static_cast<const char *>(p), it->second)) ++released_with_secret;
  blocks->erase(it);
}

// A moved block is released as it was; the new one starts zero-filled and takes its bytes.
void *tracked_realloc(void *p, std::size_t size, const char *file, int line) {
  if (p == nullptr) return tracked_malloc(size, file, line);
  void *q = std::calloc(size == 0 ? 1 : size, 1);
  const std::lock_guard<std::mutex> lock(blocks_mutex);
  if (q == nullptr) return nullptr;
  const auto it = blocks->find(p);
  if (it != blocks->end()) std::memcpy(q, p, std::min(size, it->second));
  inspect_and_forget(p);
  std::free(p);
  (*blocks)[q] = size;
  return q;
}

void tracked_free(void *p, const char *, int) {
  {
    const std::lock_guard<std::mutex> lock(blocks_mutex);
    if (p != nullptr) inspect_and_forget(p);
  }
  std::free(p);
}

// Live blocks that hold one of the secrets.
int live_with_secret() {
  const std::lock_guard<std::mutex> lock(blocks_mutex);
  int found = 0;
  for (const auto &[p, size] : *blocks)
    if (secrets.held_in(static_cast<const char *>(p), size)) ++found;
  return found;
}

// The DER body of a PEM text, decoded line by line.
std::string der_of(const std::string &pem) {
  std::string der;
  std::size_t at = pem.find('\n') + 1;
  while (at < pem.size() && pem.compare(at, 5, "-----") != 0) {
    const std::size_t end = pem.find('\n', at);
    const std::string line = pem.substr(at, end - at);
    std::string bytes(line.size(), '\0');
    bytes.resize(kwrsa::base64::decode(reinterpret_cast<unsigned char *>(&bytes[0]), line.c_str()));
    der += bytes;
    at = end + 1;
  }
  return der;
}

// The Base64 body of a PEM text, its lines joined.
std::string body_of(const std::string &pem) {
  std::string body;
  std::size_t at = pem.find('\n') + 1;
  while (at < pem.size() && pem.compare(at, 5, "-----") != 0) {
    const std::size_t end = pem.find('\n', at);
    body += pem.substr(at, end - at);
    at = end + 1;
  }
  return body;
}

std::string bytes_of(const BIGNUM *n) {
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char *>(&bytes[0]));
  return bytes;
}

// What of a private key must not survive a call: d, p, q, dP, dQ and qInv, big-endian and
// little-endian (as a BIGNUM holds them on these machines), and its PEM text's body.
Secrets secrets_of(const TestKey &key, const char *pem) {
  Secrets found;
  const std::string der = der_of(key.private_pkcs1);
  const auto *p = reinterpret_cast<const unsigned char *>(der.data());
  RSA *rsa = d2i_RSAPrivateKey(nullptr, &p, static_cast<long>(der.size()));
  EXPECT_NE(rsa, nullptr);
  if (rsa == nullptr) return found;
  for (const BIGNUM *n : {RSA_get0_d(rsa), RSA_get0_p(rsa), RSA_get0_q(rsa), RSA_get0_dmp1(rsa),
                          RSA_get0_dmq1(rsa), RSA_get0_iqmp(rsa)}) {
    std::string bytes = bytes_of(n);
    found.values.push_back(bytes);
    std::reverse(bytes.begin(), bytes.end());
    found.values.push_back(bytes);
  }
  RSA_free(rsa);
  const std::string body = body_of(pem);
  for (std::size_t i = 0; i + kWindow <= body.size(); ++i)
    found.windows.insert(body.substr(i, kWindow));
  return found;
}

// Sets what to look for and clears the count.
void look_for(Secrets what) {
  const std::lock_guard<std::mutex> lock(blocks_mutex);
  secrets = std::move(what);
  released_with_secret = 0;
}
int released_holding_them() {
  const std::lock_guard<std::mutex> lock(blocks_mutex);
  return released_with_secret;
}

class ReleasedMemory : public ::testing::Test {
 protected:
  void TearDown() override { look_for({}); }
};

TEST_F(ReleasedMemory, SeesABlockThatHoldsTheBytes) {
  const std::string body = body_of(test_key(1024).private_pkcs1);
  look_for(secrets_of(test_key(1024), test_key(1024).private_pkcs1));
  char *copy = static_cast<char *>(OPENSSL_malloc(64));
  std::memcpy(copy, body.data() + 100, 20);  // a piece of one of the body's lines
  EXPECT_EQ(live_with_secret(), 1);
  OPENSSL_free(copy);
  EXPECT_EQ(released_holding_them(), 1);
  EXPECT_EQ(live_with_secret(), 0);
}

// The private key's numbers and its PEM text pass through OpenSSL's DER decoder, the RSA
// operations and the library's own PEM reader: no block released during the calls, and none
// still live after them, may hold any of them.
TEST_F(ReleasedMemory, HoldsNothingOfThePrivateKey) {
  for (int bits : {1024, 2048}) {
    const TestKey &key = test_key(bits);
    for (const char *pem : {key.private_pkcs1, key.private_pkcs8}) {
      SCOPED_TRACE(std::to_string(bits) + (pem == key.private_pkcs1 ? " PKCS #1" : " PKCS #8"));
      look_for(secrets_of(key, pem));
      char out[400];
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(KWRSAEncode(pem, 0, "hello", 5, out, sizeof out), 0);
        EXPECT_EQ(KWRSAEncode_NoPadding(pem, 0, "0hello", 6, out, sizeof out), 0);
      }
      EXPECT_EQ(released_holding_them(), 0) << "released blocks";
      EXPECT_EQ(live_with_secret(), 0) << "live blocks";
    }
  }
}

// The host's text passes through the encoder's working buffers and OpenSSL's padding, and comes
// back through the decoder's: none of them may keep it once released.
TEST_F(ReleasedMemory, HoldsNoTextOfTheHost) {
  const std::string text = "0a text the host keeps to itself";
  const auto length = static_cast<std::int32_t>(text.size());
  for (int bits : {1024, 2048}) {
    SCOPED_TRACE(bits);
    const TestKey &key = test_key(bits);
    char padded[400] = {}, raw[400] = {};
    look_for({{text}, {}});
    ASSERT_EQ(KWRSAEncode(key.private_pkcs1, 0, text.c_str(), length, padded, sizeof padded), 0);
    ASSERT_EQ(KWRSAEncode_NoPadding(key.private_pkcs1, 0, text.c_str(), length, raw, sizeof raw), 0);
    EXPECT_EQ(released_holding_them(), 0) << "the encoders' text";

    look_for({{text}, {}});
    char out[600] = {};
    ASSERT_EQ(KWRSADecode(key.public_spki, 0, padded, 0, out, sizeof out), 0);
    EXPECT_EQ(text, out);
    ASSERT_EQ(KWRSADecode_NoPadding(key.public_spki, 0, raw, 0, out, sizeof out), 0);
    EXPECT_EQ(text, out);
    EXPECT_EQ(released_holding_them(), 0) << "the decoders' result";
    EXPECT_EQ(live_with_secret(), 0) << "live blocks";
  }
}

TEST(ErrorQueue, IsAsTheCallFoundIt) {
  ERR_clear_error();
  char out[400];
  EXPECT_EQ(KWRSAEncode("not a key", 0, "x", 1, out, sizeof out), -1);
  EXPECT_EQ(KWRSADecode(test_key(2048).public_spki, 0, "AAAA", 0, out, sizeof out), -1);
  EXPECT_EQ(ERR_peek_error(), 0u);

  // An error the host had queued before the call is still there afterwards.
  ERR_raise(ERR_LIB_USER, 42);
  EXPECT_EQ(KWRSAEncode(kEncryptedLegacy, 0, "x", 1, out, sizeof out), -1);
  EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), 42);
  ERR_get_error();
  EXPECT_EQ(ERR_peek_error(), 0u);
}

#ifdef _WIN32
// The DLLs' OpenSSL keeps no generator per thread: RAND_set0_public and RAND_set0_private fail,
// take nothing and free nothing; the generator handed to them stays the caller's.
TEST(SharedGenerator, SettingAThreadsGeneratorFailsAndTakesNothing) {
  EVP_RAND *drbg = EVP_RAND_fetch(nullptr, "CTR-DRBG", nullptr);
  ASSERT_NE(drbg, nullptr);
  EVP_RAND_CTX *first = EVP_RAND_CTX_new(drbg, nullptr), *second = EVP_RAND_CTX_new(drbg, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const auto live = [] {
    const std::lock_guard<std::mutex> lock(blocks_mutex);
    return blocks->size();
  };
  using Setter = int (*)(OSSL_LIB_CTX *, EVP_RAND_CTX *);
  for (const Setter set : {Setter{RAND_set0_public}, Setter{RAND_set0_private}}) {
    const std::size_t before = live();
    EXPECT_EQ(set(nullptr, first), 0);
    EXPECT_EQ(set(nullptr, second), 0);  // where the first had been taken, it would go here
    EXPECT_EQ(live(), before);
  }
  EVP_RAND_CTX_free(first);
  EVP_RAND_CTX_free(second);
  EVP_RAND_free(drbg);
}
#endif

#ifndef _WIN32  // the Windows DLLs carry an OpenSSL of their own, built without error strings
// A host that shares the system's OpenSSL with the library finds the error strings of libcrypto
// and libssl loaded by the library's first call, as OpenSSL's TLS set-up loads them. Run in a
// process of its own, where nothing has loaded them before.
TEST(ErrorStrings, AreLoadedForTheHostByTheFirstCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const unsigned long pem = ERR_PACK(ERR_LIB_PEM, 0, PEM_R_NO_START_LINE);
        const unsigned long ssl = ERR_PACK(ERR_LIB_SSL, 0, SSL_R_BAD_LENGTH);
        const bool before =
            ERR_reason_error_string(pem) != nullptr || ERR_reason_error_string(ssl) != nullptr;
        char out[400];
        (void)KWRSAEncode("not a key", 0, "x", 1, out, sizeof out);
        const bool after =
            ERR_reason_error_string(pem) != nullptr && ERR_reason_error_string(ssl) != nullptr;
        std::exit(!before && after ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace

int main(int argc, char **argv) {
  if (!CRYPTO_set_mem_functions(tracked_malloc, tracked_realloc, tracked_free)) {
    std::fprintf(stderr, "OpenSSL allocated before its allocator could be replaced\n");
    return 2;
  }
  static std::map<void *, std::size_t> live;
  blocks = &live;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
