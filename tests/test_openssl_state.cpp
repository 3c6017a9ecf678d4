// SPDX-License-Identifier: Apache-2.0
// What a call leaves in OpenSSL's own state, seen from a program that links the library's
// objects and so shares its OpenSSL: no released block still holds the private key's DER, the
// text given to an encoder or the bytes a decoder recovered, and the thread's error queue is as
// the call found it. OpenSSL's allocator is replaced before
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
#include <utility>
#include <vector>

namespace {

using namespace kwrsa::test;

std::mutex blocks_mutex;
std::map<void *, std::size_t> *blocks;  // live blocks and their sizes
std::vector<std::string> needles;       // bytes that must not survive in a released block
int released_with_needle = 0;           // released blocks that held one of them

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
  const char *start = static_cast<const char *>(p);
  const char *end = start + it->second;
  if (std::any_of(needles.begin(), needles.end(), [&](const std::string &needle) {
        return std::search(start, end, needle.begin(), needle.end()) != end;
      }))
    ++released_with_needle;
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

// Sets the bytes to look for and clears the count.
void look_for(std::vector<std::string> bytes) {
  const std::lock_guard<std::mutex> lock(blocks_mutex);
  needles = std::move(bytes);
  released_with_needle = 0;
}
int released_holding_them() {
  const std::lock_guard<std::mutex> lock(blocks_mutex);
  return released_with_needle;
}

class ReleasedMemory : public ::testing::Test {
 protected:
  void TearDown() override { look_for({}); }
  static int encode_released_with(const char *pem) {
    look_for({private_part(pem)});
    char out[400];
    EXPECT_EQ(KWRSAEncode(pem, 0, "hello", 5, out, sizeof out), 0);
    EXPECT_EQ(KWRSAEncode_NoPadding(pem, 0, "0hello", 6, out, sizeof out), 0);
    return released_holding_them();
  }
};

TEST_F(ReleasedMemory, SeesABlockThatHoldsTheBytes) {
  look_for({"private key bytes"});
  char *copy = static_cast<char *>(OPENSSL_malloc(64));
  std::memcpy(copy, "...private key bytes...", 24);
  OPENSSL_free(copy);
  EXPECT_EQ(released_holding_them(), 1);
}

TEST_F(ReleasedMemory, HoldsNoPrivateKeyDer) {
  for (int bits : {1024, 2048}) {
    EXPECT_EQ(encode_released_with(test_key(bits).private_pkcs1), 0) << bits << " PKCS #1";
    EXPECT_EQ(encode_released_with(test_key(bits).private_pkcs8), 0) << bits << " PKCS #8";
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
    look_for({text});
    ASSERT_EQ(KWRSAEncode(key.private_pkcs1, 0, text.c_str(), length, padded, sizeof padded), 0);
    ASSERT_EQ(KWRSAEncode_NoPadding(key.private_pkcs1, 0, text.c_str(), length, raw, sizeof raw), 0);
    EXPECT_EQ(released_holding_them(), 0) << "the encoders' text";

    look_for({text});
    char out[600] = {};
    ASSERT_EQ(KWRSADecode(key.public_spki, 0, padded, 0, out, sizeof out), 0);
    EXPECT_EQ(text, out);
    ASSERT_EQ(KWRSADecode_NoPadding(key.public_spki, 0, raw, 0, out, sizeof out), 0);
    EXPECT_EQ(text, out);
    EXPECT_EQ(released_holding_them(), 0) << "the decoders' result";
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
