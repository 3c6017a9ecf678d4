// SPDX-License-Identifier: Apache-2.0
// Allocation failures: OpenSSL's allocator, through which the library takes every buffer, is
// made to fail at the n-th allocation of a call, for n = 1, 2, ... until a call completes
// untouched. Every call must then give -1 with the output untouched, or succeed with the right
// output; and every call must release all that it allocated, on every path.
//
// OpenSSL keeps some state per thread (the error queue and its text buffers, random generators)
// that outlives a call by design and is released when the thread ends. The counts are taken with
// that state released, as at the end of a thread.
#include "KWRSADll.h"
#include "support/test_keys.h"

#include <openssl/crypto.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kwrsa::test;

// Counters of the replaced allocator. The tests make their calls from one thread.
long live_blocks = 0;
long allocations = 0;
long fail_at = 0;  // the allocation number that fails; 0 for none
bool failed_one = false;

void *counting_malloc(std::size_t size, const char *, int) {
  ++allocations;
  if (fail_at != 0 && allocations == fail_at) {
    failed_one = true;
    return nullptr;
  }
  void *p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) ++live_blocks;
  return p;
}

void *counting_realloc(void *p, std::size_t size, const char *file, int line) {
  if (p == nullptr) return counting_malloc(size, file, line);
  ++allocations;
  if (fail_at != 0 && allocations == fail_at) {
    failed_one = true;
    return nullptr;
  }
  return std::realloc(p, size == 0 ? 1 : size);
}

void counting_free(void *p, const char *, int) {
  if (p != nullptr) --live_blocks;
  std::free(p);
}

// Live blocks once this thread's OpenSSL state is released.
long live_without_thread_state() {
  OPENSSL_thread_stop();
  return live_blocks;
}

constexpr std::size_t kOutputSize = 800;
constexpr char kFill = '\x5A';

struct Call {
  const char *name;
  std::function<std::int32_t(char *)> run;
};

// One call of each export on a success path, with the keys of the given size.
std::vector<Call> success_calls(int bits) {
  const TestKey &key = test_key(bits);
  char out[kOutputSize];
  std::string padded, raw;
  if (KWRSAEncode(key.private_pkcs1, 0, "hello", 5, out, sizeof out) == 0) padded = out;
  if (KWRSAEncode_NoPadding(key.private_pkcs1, 0, "0hello", 6, out, sizeof out) == 0) raw = out;
  const auto size = static_cast<std::uint32_t>(kOutputSize);
  const auto ssize = static_cast<std::int32_t>(kOutputSize);
  return {
      {"encode_pkcs1", [=](char *o) { return KWRSAEncode(key.private_pkcs1, 0, "hello", 5, o, size); }},
      {"encode_pkcs8", [=](char *o) { return KWRSAEncode(key.private_pkcs8, 0, "hello", 5, o, size); }},
      {"encode_raw",
       [=](char *o) { return KWRSAEncode_NoPadding(key.private_pkcs1, 0, "0hello", 6, o, size); }},
      {"decode_spki",
       [=](char *o) { return KWRSADecode(key.public_spki, 0, padded.c_str(), 0, o, ssize); }},
      {"decode_pkcs1",
       [=](char *o) { return KWRSADecode(key.public_pkcs1, 0, padded.c_str(), 0, o, ssize); }},
      {"decode_raw",
       [=](char *o) { return KWRSADecode_NoPadding(key.public_spki, 0, raw.c_str(), 0, o, ssize); }},
  };
}

const char *const kCallNames[] = {"encode_pkcs1", "encode_pkcs8", "encode_raw",
                                  "decode_spki",  "decode_pkcs1", "decode_raw"};

class AllocationFailures : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AllocationFailures, GiveMinusOneOrTheRightResultAndReleaseEverything) {
  const Call call = success_calls(2048)[GetParam()];
  SCOPED_TRACE(call.name);

  // The reference result, made after OpenSSL's once-only set-up has run: that of a call, and
  // that of the first error raised (among it the register of per-thread state, which OpenSSL
  // makes when a thread first keeps any; a call that succeeds may keep none).
  std::vector<char> expected(kOutputSize, kFill);
  ASSERT_EQ(call.run(expected.data()), 0);
  {
    char out[kOutputSize];
    const char kDamaged[] = "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n";
    ASSERT_EQ(KWRSAEncode(kDamaged, 0, "hello", 5, out, sizeof out), -1);
  }

  long injected = 0;
  for (long n = 1;; ++n) {
    std::vector<char> out(kOutputSize, kFill);
    const long live_before = live_without_thread_state();
    allocations = 0;
    failed_one = false;
    fail_at = n;
    const std::int32_t code = call.run(out.data());
    fail_at = 0;
    EXPECT_EQ(live_without_thread_state(), live_before) << "after failing allocation " << n;
    if (code == 0) {
      EXPECT_EQ(out, expected) << "succeeded with another result after failing allocation " << n;
    } else {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(out, std::vector<char>(kOutputSize, kFill)) << "output touched at " << n;
    }
    if (!failed_one) {
      EXPECT_EQ(code, 0) << "failed without an allocation failing";
      break;
    }
    ++injected;
    ASSERT_LT(n, 100000) << "the call never completed";
  }
  std::printf("[          ] %s: %ld allocation failures injected\n", call.name, injected);
}

INSTANTIATE_TEST_SUITE_P(Exports, AllocationFailures, ::testing::Range<std::size_t>(0, 6),
                         [](const ::testing::TestParamInfo<std::size_t> &p) {
                           return std::string(kCallNames[p.param]);
                         });

// Ten thousand calls of each export, with an unreadable key and with a valid one, leave no block
// of OpenSSL's allocator behind.
TEST(RepeatedCalls, LeaveNothingAllocated) {
  const std::vector<Call> calls = success_calls(1024);
  for (const Call &call : calls) {
    char out[kOutputSize];
    ASSERT_EQ(call.run(out), 0);  // once-only set-up done
  }
  const long before = live_without_thread_state();
  char out[kOutputSize];
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(KWRSAEncode("unreadable", 0, "hi", 2, out, sizeof out), -1);
    ASSERT_EQ(KWRSAEncode_NoPadding(kEncryptedLegacy, 0, "0hi", 3, out, sizeof out), -1);
    ASSERT_EQ(KWRSADecode(test_key(1024).private_pkcs1, 0, "AAAA", 0, out, sizeof out), -1);
    ASSERT_EQ(KWRSADecode_NoPadding("", 0, "AAAA", 0, out, sizeof out), -1);
  }
  EXPECT_EQ(live_without_thread_state(), before) << "unreadable keys";
  for (int i = 0; i < 10000; ++i)
    for (const Call &call : calls) ASSERT_EQ(call.run(out), 0) << call.name;
  EXPECT_EQ(live_without_thread_state(), before) << "valid keys";
}

}  // namespace

int main(int argc, char **argv) {
  if (!CRYPTO_set_mem_functions(counting_malloc, counting_realloc, counting_free)) {
    std::fprintf(stderr, "OpenSSL allocated before its allocator could be replaced\n");
    return 2;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
