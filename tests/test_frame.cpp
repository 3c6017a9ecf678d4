// SPDX-License-Identifier: Apache-2.0
// What all four transforms share: the Test export, the key forms, null and unread arguments,
// encrypted keys and calls from several threads at once.
#include "support/calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kwrsa::test;

enum class Export { Encode, EncodeRaw, Decode, DecodeRaw };
const Export kAllExports[] = {Export::Encode, Export::EncodeRaw, Export::Decode, Export::DecodeRaw};

bool is_encoder(Export e) { return e == Export::Encode || e == Export::EncodeRaw; }
Mode mode_of(Export e) { return e == Export::Encode || e == Export::Decode ? Mode::Padded : Mode::Raw; }

// Valid input for the transform with a 2048-bit key: a text to encode, or a text to decode.
std::string input_for(Export e) {
  static const std::string padded = encoded(Mode::Padded, test_key(2048).private_pkcs1, "0in", 256);
  static const std::string raw = encoded(Mode::Raw, test_key(2048).private_pkcs1, "0in", 256);
  if (is_encoder(e)) return "0in";
  return e == Export::Decode ? padded : raw;
}

std::int32_t call(Export e, const char *key, const char *input, Output &out,
                  std::int32_t reserved = 0) {
  if (is_encoder(e)) {
    const auto length =
        input == nullptr ? 3 : static_cast<std::int32_t>(std::char_traits<char>::length(input));
    return call_encode(mode_of(e), key, input, length, out, reserved);
  }
  return call_decode(mode_of(e), key, input, out, reserved, reserved);
}

TEST(TestExport, ReturnsZeroBeforeAndAfterOtherCalls) {
  EXPECT_EQ(exports().test(), 0);
  Output out(400);
  call(Export::Encode, "", "x", out);
  EXPECT_EQ(exports().test(), 0);
}

struct KeyCase {
  const char *name;
  const char *(*key)();
  bool for_encoders;  // the key a transform of this family accepts
  bool valid;
};
void PrintTo(const KeyCase &row, std::ostream *os) { *os << row.name; }

std::string truncated_private() {
  const std::string pem = test_key(2048).private_pkcs1;
  return pem.substr(0, pem.size() / 2);
}
std::string relabelled_private() {
  std::string pem = test_key(2048).private_pkcs1;
  for (std::size_t at; (at = pem.find("RSA PRIVATE KEY")) != std::string::npos;)
    pem.replace(at, 15, "PUBLIC KEY");
  return pem;
}
// A readable key under a legacy encryption header: its body is not encrypted at all, so only the
// header can make the call refuse it.
std::string with_header(const char *pem, const char *header) {
  std::string text = pem;
  const std::size_t body = text.find('\n') + 1;
  return text.insert(body, std::string(header) + "\n\n");
}
constexpr char kKnownCipher[] =
    "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF";
constexpr char kUnknownCipher[] =
    "Proc-Type: 4,ENCRYPTED\nDEK-Info: NO-SUCH-CIPHER,00112233445566778899AABBCCDDEEFF";
std::string private_known_cipher() { return with_header(test_key(2048).private_pkcs1, kKnownCipher); }
std::string private_unknown_cipher() {
  return with_header(test_key(2048).private_pkcs1, kUnknownCipher);
}
std::string public_known_cipher() { return with_header(test_key(2048).public_pkcs1, kKnownCipher); }
std::string public_unknown_cipher() {
  return with_header(test_key(2048).public_spki, kUnknownCipher);
}

std::string encrypted_then_plain() {
  return std::string(kEncryptedPkcs8) + test_key(2048).private_pkcs1;
}
std::string plain_labelled_encrypted() {
  std::string pem = test_key(2048).private_pkcs8;
  for (std::size_t at = 0; (at = pem.find("PRIVATE KEY", at)) != std::string::npos; at += 21)
    pem.replace(at, 11, "ENCRYPTED PRIVATE KEY");
  return pem;
}

const char *held(std::string (*make)()) {
  static std::vector<std::string> keep;
  keep.push_back(make());
  return keep.back().c_str();
}

// Encoders take private RSA keys in both forms, decoders public RSA keys in both forms;
// everything else is -1 with the output untouched.
const KeyCase kKeyCases[] = {
    {"private_pkcs1", [] { return test_key(2048).private_pkcs1; }, true, true},
    {"private_pkcs8", [] { return test_key(2048).private_pkcs8; }, true, true},
    {"public_spki", [] { return test_key(2048).public_spki; }, false, true},
    {"public_pkcs1", [] { return test_key(2048).public_pkcs1; }, false, true},
    {"empty_for_encoders", [] { return ""; }, true, false},
    {"empty_for_decoders", [] { return ""; }, false, false},
    {"garbage", [] { return "not a key at all"; }, true, false},
    {"header_only", [] { return "-----BEGIN RSA PRIVATE KEY-----\n"; }, true, false},
    {"empty_body", [] { return "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n"; }, false, false},
    {"bad_base64_body",
     [] { return "-----BEGIN PUBLIC KEY-----\n!!!!\n-----END PUBLIC KEY-----\n"; }, false, false},
    {"truncated_private", [] { return held(truncated_private); }, true, false},
    {"private_under_public_label", [] { return held(relabelled_private); }, false, false},
    {"public_given_to_encoders", [] { return test_key(2048).public_spki; }, true, false},
    {"rsa_public_given_to_encoders", [] { return test_key(2048).public_pkcs1; }, true, false},
    {"private_given_to_decoders", [] { return test_key(2048).private_pkcs1; }, false, false},
    {"pkcs8_given_to_decoders", [] { return test_key(2048).private_pkcs8; }, false, false},
    {"ec_pkcs8", [] { return kEcPrivatePkcs8; }, true, false},
    {"ec_legacy", [] { return kEcPrivateLegacy; }, true, false},
    {"ec_public", [] { return kEcPublic; }, false, false},
    {"ed25519", [] { return kEd25519Private; }, true, false},
    {"ed25519_public", [] { return kEd25519Public; }, false, false},
    {"encrypted_pkcs8", [] { return kEncryptedPkcs8; }, true, false},
    {"encrypted_legacy", [] { return kEncryptedLegacy; }, true, false},
    // An encrypted key ends the search for a private key: what follows it is not read.
    {"encrypted_pkcs8_then_plain", [] { return held(encrypted_then_plain); }, true, false},
    {"plain_pkcs8_labelled_encrypted", [] { return held(plain_labelled_encrypted); }, true, false},
    {"legacy_header_over_plain_private", [] { return held(private_known_cipher); }, true, false},
    {"legacy_header_unknown_cipher_private", [] { return held(private_unknown_cipher); }, true,
     false},
    {"legacy_header_over_plain_public", [] { return held(public_known_cipher); }, false, false},
    {"legacy_header_unknown_cipher_public", [] { return held(public_unknown_cipher); }, false,
     false},
    {"rsa_pss_private", [] { return kRsaPssPrivate; }, true, false},
    {"rsa_pss_public", [] { return kRsaPssPublic; }, false, false},
};

class KeyForms : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyForms, OnlyUnencryptedRsaKeysOfTheFamilysKindAreRead) {
  const KeyCase &c = GetParam();
  expect_key_outcome(c.key(), c.for_encoders, c.valid);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyForms, ::testing::ValuesIn(kKeyCases),
                         [](const auto &p) { return std::string(p.param.name); });

// A null key, text, Base64 text or output buffer is -1.
TEST(NullArguments, AreRefused) {
  for (Export e : kAllExports) {
    const std::string input = input_for(e);
    const char *key = is_encoder(e) ? test_key(2048).private_pkcs1 : test_key(2048).public_spki;
    Output out(400);
    EXPECT_EQ(call(e, nullptr, input.c_str(), out), -1);
    EXPECT_EQ(call(e, key, nullptr, out), -1);
    EXPECT_TRUE(out.untouched());
    if (is_encoder(e)) {
      EXPECT_EQ(exports().encode(key, 0, input.c_str(), 3, nullptr, 400), -1);
      EXPECT_EQ(exports().encode_no_padding(key, 0, input.c_str(), 3, nullptr, 400), -1);
    } else {
      EXPECT_EQ(exports().decode(key, 0, input.c_str(), 0, nullptr, 400), -1);
      EXPECT_EQ(exports().decode_no_padding(key, 0, input.c_str(), 0, nullptr, 400), -1);
    }
  }
}

// The arguments that are not read change nothing, whatever their value.
TEST(UnreadArguments, HaveNoEffect) {
  for (Export e : kAllExports) {
    const std::string input = input_for(e);
    const char *key = is_encoder(e) ? test_key(2048).private_pkcs1 : test_key(2048).public_spki;
    Output first(400);
    ASSERT_EQ(call(e, key, input.c_str(), first, 0), 0);
    for (std::int32_t reserved : {1, -1, INT_MIN, INT_MAX, 344}) {
      Output out(400);
      EXPECT_EQ(call(e, key, input.c_str(), out, reserved), 0);
      EXPECT_EQ(out.bytes(400), first.bytes(400)) << reserved;
    }
  }
}

// Calls from several threads at once give exactly the results of the same calls made one by
// one: there is no shared state to race on.
TEST(Threads, ConcurrentCallsGiveTheSingleThreadedResults) {
  struct Job {
    Export e;
    const char *key;
    std::string input;
    std::int32_t code;
    std::string output;
  };
  // Every job has a text of its own, so that anything one call left for another shows.
  std::vector<Job> jobs;
  for (int bits : {512, 1024, 2048}) {
    const TestKey &key = test_key(bits);
    const std::size_t k = key_bytes(bits);
    const std::string tag = std::to_string(bits);
    const std::string padded = encoded(Mode::Padded, key.private_pkcs1, "0padded " + tag, k);
    const std::string raw = encoded(Mode::Raw, key.private_pkcs1, "0raw " + tag, k);
    jobs.push_back({Export::Encode, key.private_pkcs1, "0a" + tag, 0, {}});
    jobs.push_back({Export::EncodeRaw, key.private_pkcs8, "0b" + tag, 0, {}});
    jobs.push_back({Export::Decode, key.public_spki, padded, 0, {}});
    jobs.push_back({Export::DecodeRaw, key.public_pkcs1, raw, 0, {}});
    jobs.push_back({Export::Decode, kOtherPublic, padded, 0, {}});     // wrong key
    jobs.push_back({Export::Encode, kEncryptedLegacy, "0c" + tag, 0, {}});  // refused
  }
  for (Job &job : jobs) {
    Output out(800);
    job.code = call(job.e, job.key, job.input.c_str(), out);
    job.output = out.bytes(800);
  }

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        for (std::size_t i = 0; i < jobs.size(); ++i) {
          const Job &job = jobs[(i + static_cast<std::size_t>(t)) % jobs.size()];
          Output out(800);
          if (call(job.e, job.key, job.input.c_str(), out) != job.code ||
              out.bytes(800) != job.output)
            ++mismatches;
        }
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
