// SPDX-License-Identifier: Apache-2.0
// What a call leaves in OpenSSL's own state, seen from a program that links the library's
// objects and so shares its OpenSSL: no released block still holds the private key's DER, and
// the thread's error queue is as the call found it. OpenSSL's allocator is replaced before
// anything allocates, so that every block is seen as it is released.
#include "KWRSADll.h"
#include "base64/base64.h"
#include "support/test_keys.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

using namespace kwrsa::test;

std::mutex blocks_mutex;
std::map<void *, std::size_t> *blocks;  // live blocks and their sizes
std::string needle;                     // bytes that must not survive in a released block
int released_with_needle = 0;

void *tracked_malloc(std::size_t size, const char *, int) {
  void *p = std::malloc(size == 0 ? 1 : size);
  const std::lock_guard<std::mutex> lock(blocks_mutex);
  if (p != nullptr && blocks != nullptr) (*blocks)[p] = size;
  return p;
}

void inspect_and_forget(void *p) {
  if (blocks == nullptr) return;
  const auto it = blocks->find(p);
  if (it == blocks->end()) return;
  if (!needle.empty() && it->second >= needle.size()) {
    const char *start = static_cast<const char *>(p);
    if (std::search(start, start + it->second, needle.begin(), needle.end()) != start + it->second)
      ++released_with_needle;
  }
  blocks->erase(it);
}

void *tracked_realloc(void *p, std::size_t size, const char *, int) {
  const std::lock_guard<std::mutex> lock(blocks_mutex);
  if (p != nullptr) inspect_and_forget(p);
  void *q = std::realloc(p, size == 0 ? 1 : size);
  if (q != nullptr && blocks != nullptr) (*blocks)[q] = size;
  return q;
}

void tracked_free(void *p, const char *, int) {
  {
    const std::lock_guard<std::mutex> lock(blocks_mutex);
    if (p != nullptr) inspect_and_forget(p);
  }
  std::free(p);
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

// The private part of a key's DER: its second half holds the primes and exponents.
std::string private_part(const char *pem) {
  const std::string der = der_of(pem);
  return der.substr(der.size() / 2, 48);
}

class ReleasedMemory : public ::testing::Test {
 protected:
  void TearDown() override { needle.clear(); }
  static int encode_released_with(const char *pem) {
    {
      const std::lock_guard<std::mutex> lock(blocks_mutex);
      needle = private_part(pem);
      released_with_needle = 0;
    }
    char out[400];
    EXPECT_EQ(KWRSAEncode(pem, 0, "hello", 5, out, sizeof out), 0);
    EXPECT_EQ(KWRSAEncode_NoPadding(pem, 0, "0hello", 6, out, sizeof out), 0);
    const std::lock_guard<std::mutex> lock(blocks_mutex);
    return released_with_needle;
  }
};

TEST_F(ReleasedMemory, HoldsNoPrivateKeyDer) {
  // The check itself: a block that holds the bytes is seen when released.
  {
    const std::lock_guard<std::mutex> lock(blocks_mutex);
    needle = "private key bytes";
    released_with_needle = 0;
  }
  char *copy = static_cast<char *>(OPENSSL_malloc(64));
  std::memcpy(copy, "...private key bytes...", 24);
  OPENSSL_free(copy);
  EXPECT_EQ(released_with_needle, 1);

  for (int bits : {1024, 2048}) {
    EXPECT_EQ(encode_released_with(test_key(bits).private_pkcs1), 0) << bits << " PKCS #1";
    EXPECT_EQ(encode_released_with(test_key(bits).private_pkcs8), 0) << bits << " PKCS #8";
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
