// SPDX-License-Identifier: Apache-2.0
// Bad input of every kind: key texts, Base64 texts and output sizes around each threshold. Each
// row says what a call must give; every refused call leaves the output untouched.
#include "support/calls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kwrsa::test;

std::string huge_body(const char *label) {
  std::string pem = std::string("-----BEGIN ") + label + "-----\n";
  const std::string line(64, 'A');
  while (pem.size() < (1 << 20)) pem += line + "\n";
  return pem + "-----END " + label + "-----\n";
}

std::string after_a_megabyte_of_text(const char *pem) {
  std::string text;
  while (text.size() < (1 << 20)) text += "a line of text that is not part of any PEM block\n";
  return text + pem;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

struct PemCase {
  const char *name;
  std::string (*pem)();
  bool for_encoders;
  bool valid;
};
void PrintTo(const PemCase &row, std::ostream *os) { *os << row.name; }

const PemCase kPemCases[] = {
    {"megabyte_of_garbage_private", [] { return huge_body("RSA PRIVATE KEY"); }, true, false},
    {"megabyte_of_garbage_public", [] { return huge_body("PUBLIC KEY"); }, false, false},
    {"megabyte_before_private",
     [] { return after_a_megabyte_of_text(test_key(2048).private_pkcs1); }, true, true},
    {"megabyte_before_public",
     [] { return after_a_megabyte_of_text(test_key(2048).public_spki); }, false, true},
    {"end_label_differs",
     [] {
       return replaced(test_key(2048).private_pkcs1, "END RSA PRIVATE KEY", "END PRIVATE KEY");
     },
     true, false},
    {"lowercase_label",
     [] { return replaced(test_key(2048).public_spki, "PUBLIC KEY", "public key"); }, false,
     false},
    {"pkcs8_body_under_pkcs1_label",
     [] { return replaced(test_key(2048).private_pkcs8, "PRIVATE KEY", "RSA PRIVATE KEY"); },
     true, false},
    {"pkcs1_body_under_pkcs8_label",
     [] { return replaced(test_key(2048).private_pkcs1, "RSA PRIVATE KEY", "PRIVATE KEY"); },
     true, false},
    {"spki_body_under_pkcs1_label",
     [] { return replaced(test_key(2048).public_spki, "PUBLIC KEY", "RSA PUBLIC KEY"); }, false,
     false},
    {"certificate_label_only",
     [] { return replaced(test_key(2048).public_spki, "PUBLIC KEY", "CERTIFICATE"); }, false,
     false},
    {"body_cut_short",
     [] {
       const std::string pem = test_key(2048).private_pkcs1;
       const std::size_t end = pem.find("-----END");
       return pem.substr(0, end - 200) + pem.substr(end);
     },
     true, false},
    // A label one character off a known one, on both lines.
    {"label_last_character_differs",
     [] { return replaced(test_key(2048).private_pkcs1, "RSA PRIVATE KEY", "RSA PRIVATE KEX"); },
     true, false},
    // A control byte before the last line's "=": OpenSSL takes such bytes off a line's end only.
    {"control_byte_before_padding",
     [] { return replaced(test_key(2048).private_pkcs8, "=\n-----END", "\x01=\n-----END"); },
     true, false},
    {"body_with_flipped_byte",
     [] {
       std::string pem = test_key(2048).public_spki;
       pem[40] = pem[40] == 'A' ? 'B' : 'A';  // inside the DER's length fields
       return pem;
     },
     false, false},
};

class BadPem : public ::testing::TestWithParam<PemCase> {};

TEST_P(BadPem, IsRefusedUnlessAKeyCanBeRead) {
  const PemCase &c = GetParam();
  expect_key_outcome(c.pem().c_str(), c.for_encoders, c.valid);
}

INSTANTIATE_TEST_SUITE_P(Keys, BadPem, ::testing::ValuesIn(kPemCases),
                         [](const auto &p) { return std::string(p.param.name); });

struct Base64Case {
  const char *name;
  std::string (*damage)(const std::string &);
};
void PrintTo(const Base64Case &row, std::ostream *os) { *os << row.name; }

// Damage to a padded block's Base64 text: decoding ends early (or runs too long), so no padded
// block survives and the call is refused.
const Base64Case kBase64Cases[] = {
    {"space", [](const std::string &b) { return b.substr(0, 100) + " " + b.substr(100); }},
    {"line_break", [](const std::string &b) { return b.substr(0, 64) + "\n" + b.substr(64); }},
    {"pad_in_the_middle", [](const std::string &b) { return b.substr(0, 100) + "=" + b.substr(100); }},
    {"high_byte", [](const std::string &b) { return b.substr(0, 100) + "\x80" + b.substr(100); }},
    {"high_byte_first", [](const std::string &b) { return "\xFF" + b; }},
    {"url_alphabet",
     [](const std::string &b) { return replaced(replaced(b, "+", "-"), "/", "_"); }},
    {"far_too_long",
     [](const std::string &b) {
       std::string bare = b.substr(0, b.find('='));
       std::string text;
       for (int i = 0; i < 100; ++i) text += bare;
       return text;
     }},
    {"empty", [](const std::string &) { return std::string(); }},
};

class BadBase64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(BadBase64, BreaksThePaddedBlock) {
  for (int bits : {1024, 2048}) {
    const std::size_t k = key_bytes(bits);
    // A text whose block has "+" and "/" in its Base64 text, for the URL-alphabet row.
    std::string b64;
    for (char c = 'a'; c <= 'z'; ++c) {
      b64 = encoded(Mode::Padded, test_key(bits).private_pkcs1, std::string("text ") + c, k);
      if (b64.find('+') != std::string::npos && b64.find('/') != std::string::npos) break;
    }
    const std::string damaged = GetParam().damage(b64);
    ASSERT_NE(damaged, b64);
    Output out(k + 2);
    EXPECT_EQ(call_decode(Mode::Padded, test_key(bits).public_spki, damaged.c_str(), out), -1) << bits;
    EXPECT_TRUE(out.untouched());
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, BadBase64, ::testing::ValuesIn(kBase64Cases),
                         [](const auto &p) { return std::string(p.param.name); });

// Output sizes at each threshold and one either side, for every key size.
TEST(OutputThresholds, EachSideOfEveryThreshold) {
  for (int bits : {512, 1024, 2047, 2048, 3072, 4096, 8192}) {
    SCOPED_TRACE(bits);
    const TestKey &key = test_key(bits);
    const std::size_t k = key_bytes(bits);
    const std::size_t text_length = 4 * ((k + 2) / 3);
    for (Mode mode : {Mode::Padded, Mode::Raw}) {
      for (std::size_t size : {text_length - 1, text_length, text_length + 1, text_length + 2}) {
        Output out(size);
        const bool fits = size > text_length;
        EXPECT_EQ(call_encode(mode, key.private_pkcs1, "0hi", 3, out), fits ? 0 : -1) << size;
        EXPECT_TRUE(fits ? out.guard_intact() : out.untouched()) << size;
      }
      const std::string b64 = encoded(mode, key.private_pkcs1, "0hi", k);
      for (std::size_t size : {k, k + 1, k + 2, k + 3}) {
        Output out(size);
        const bool fits = size > k + 1;
        EXPECT_EQ(call_decode(mode, key.public_spki, b64.c_str(), out), fits ? 0 : -1) << size;
        EXPECT_TRUE(fits ? out.guard_intact() : out.untouched()) << size;
      }
    }
  }
}

}  // namespace
