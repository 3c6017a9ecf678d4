// SPDX-License-Identifier: Apache-2.0
// KWRSAEncode and KWRSAEncode_NoPadding through the loaded library.
#include "support/calls.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using namespace kwrsa::test;

class EncodeReference : public ::testing::TestWithParam<ReferenceBlock> {};

// Byte for byte what the openssl command line makes, from either private-key form, into an
// output of exactly the size the text needs.
TEST_P(EncodeReference, MatchesTheOpensslCommandLine) {
  const ReferenceBlock &r = GetParam();
  const TestKey &key = test_key(r.bits);
  const Mode mode = r.padded ? Mode::Padded : Mode::Raw;
  for (const char *pem : {key.private_pkcs1, key.private_pkcs8}) {
    Output out(std::string(r.base64).size() + 1);
    ASSERT_EQ(call_encode(mode, pem, r.text.data(), static_cast<std::int32_t>(r.text.size()), out), 0);
    EXPECT_EQ(out.text(), r.base64);
    EXPECT_EQ(out.written_extent(), out.size());
    EXPECT_TRUE(out.guard_intact());
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, EncodeReference, ::testing::ValuesIn(reference_blocks()),
                         reference_name);

// The Base64 text of a k-byte block has 4 * ceil(k / 3) characters; the output must hold them
// and the zero byte, and a smaller one is refused without being touched.
TEST(EncodeOutputSize, NeedsRoomForTheTextAndItsZeroByte) {
  for (int bits : {1024, 2047, 2048, 4096}) {
    const std::size_t length = 4 * ((key_bytes(bits) + 2) / 3);
    for (Mode mode : {Mode::Padded, Mode::Raw}) {
      SCOPED_TRACE(testing::Message() << bits << (mode == Mode::Padded ? " padded" : " raw"));
      for (std::size_t size : {std::size_t{0}, std::size_t{1}, length - 1, length}) {
        Output out(size);
        EXPECT_EQ(call_encode(mode, test_key(bits).private_pkcs1, "0abc", 4, out), -1) << size;
        EXPECT_TRUE(out.untouched()) << size;
      }
      Output exact(length + 1);
      ASSERT_EQ(call_encode(mode, test_key(bits).private_pkcs1, "0abc", 4, exact), 0);
      EXPECT_EQ(exact.text().size(), length);
      EXPECT_EQ(exact.written_extent(), length + 1);
    }
  }
}

// A larger output size than the buffer really has is harmless: only the text and its zero byte
// are written.
TEST(EncodeOutputSize, WritesOnlyTheTextAndItsZeroByteWhateverTheSize) {
  Output out(345);
  ASSERT_EQ(exports().encode(test_key(2048).private_pkcs1, 0, "hello", 5, out.data(), UINT32_MAX), 0);
  EXPECT_EQ(out.text().size(), 344u);
  EXPECT_TRUE(out.guard_intact());
}

struct LengthCase {
  const char *name;
  Mode mode;
  long long length;  // INT32 values, or k plus an offset when relative is set
  bool relative;
  bool accepted;
};
void PrintTo(const LengthCase &row, std::ostream *os) { *os << row.name; }

std::int32_t resolve_length(const LengthCase &c, std::size_t k) {
  return static_cast<std::int32_t>(c.relative ? static_cast<long long>(k) + c.length : c.length);
}

// The length guards: the padded encoder takes 0 to k - 12 bytes, the raw one 0 to k; every
// negative length is refused.
const LengthCase kLengthCases[] = {
    {"padded_min", Mode::Padded, INT_MIN, false, false},
    {"padded_minus_one", Mode::Padded, -1, false, false},
    {"padded_zero", Mode::Padded, 0, false, true},
    {"padded_k_minus_12", Mode::Padded, -12, true, true},
    {"padded_k_minus_11", Mode::Padded, -11, true, false},
    {"padded_k", Mode::Padded, 0, true, false},
    {"padded_k_plus_1", Mode::Padded, 1, true, false},
    {"padded_max", Mode::Padded, INT_MAX, false, false},
    {"raw_min", Mode::Raw, INT_MIN, false, false},
    {"raw_minus_one", Mode::Raw, -1, false, false},
    {"raw_zero", Mode::Raw, 0, false, true},
    {"raw_k_minus_11", Mode::Raw, -11, true, true},
    {"raw_k", Mode::Raw, 0, true, true},
    {"raw_k_plus_1", Mode::Raw, 1, true, false},
    {"raw_max", Mode::Raw, INT_MAX, false, false},
};

class EncodeLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(EncodeLength, GuardsTheTextLength) {
  const LengthCase &c = GetParam();
  for (int bits : {1024, 2048}) {
    const std::size_t k = key_bytes(bits);
    // A leading "0" keeps a raw block below the modulus.
    const std::string text = "0" + std::string(k + 8, 'x');
    const std::int32_t length = resolve_length(c, k);
    Output out(4 * ((k + 2) / 3) + 1);
    EXPECT_EQ(call_encode(c.mode, test_key(bits).private_pkcs1, text.c_str(), length, out),
              c.accepted ? 0 : -1)
        << bits << " bits, length " << length;
    if (!c.accepted) {
      EXPECT_TRUE(out.untouched());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, EncodeLength, ::testing::ValuesIn(kLengthCases),
                         [](const auto &p) { return std::string(p.param.name); });

// The unpadded encoder always transforms the whole k-byte block: the text, then zero bytes.
// So a short text gives the same block as that text padded out with zeros, and the unpadded
// decoder hands back the text followed by zeros.
TEST(EncodeRaw, ShortTextIsTheTextFollowedByZeroBytes) {
  for (int bits : {1024, 2047, 2048, 4096}) {
    const std::size_t k = key_bytes(bits);
    const char *pem = test_key(bits).private_pkcs1;
    const std::string text = "0123456789";
    const std::string block = text + std::string(k - text.size(), '\0');
    const std::string b64 = encoded(Mode::Raw, pem, text, k);
    ASSERT_FALSE(b64.empty()) << bits;
    EXPECT_EQ(b64, encoded(Mode::Raw, pem, block, k)) << bits;
    EXPECT_EQ(decoded(Mode::Raw, test_key(bits).public_spki, b64, k), block) << bits;
  }
}

// A block that is not below the modulus has no raw RSA transform.
TEST(EncodeRaw, BlockNotBelowTheModulusIsRefused) {
  const std::size_t k = key_bytes(2048);
  const std::string text(k, '\xFF');
  Output out(400);
  EXPECT_EQ(call_encode(Mode::Raw, test_key(2048).private_pkcs1, text.c_str(),
                        static_cast<std::int32_t>(k), out),
            -1);
  EXPECT_TRUE(out.untouched());
}

// The text is read up to its first zero byte; what follows counts as zeros.
TEST(EncodeText, BytesAfterTheFirstZeroByteCountAsZeros) {
  const std::size_t k = key_bytes(2048);
  const char *pem = test_key(2048).private_pkcs1;
  for (Mode mode : {Mode::Padded, Mode::Raw}) {
    const std::string with_tail("0b\0cd", 5);
    const std::string zeros("0b\0\0\0", 5);
    const std::string b64 = encoded(mode, pem, with_tail, k);
    ASSERT_FALSE(b64.empty());
    EXPECT_EQ(b64, encoded(mode, pem, zeros, k));
  }
  // The padded decoder hands back exactly the five bytes.
  Output out(k + 2);
  ASSERT_EQ(call_decode(Mode::Padded, test_key(2048).public_spki,
                        encoded(Mode::Padded, pem, std::string("0b\0cd", 5), k).c_str(), out),
            0);
  EXPECT_EQ(out.bytes(6), std::string("0b\0\0\0\xA5", 6));
}

// A text without a zero byte, ending right before an inaccessible page, is read no further
// than its length.
TEST(EncodeText, IsNeverReadPastItsLength) {
  const std::size_t k = key_bytes(2048);
  const char *pem = test_key(2048).private_pkcs1;
  for (Mode mode : {Mode::Padded, Mode::Raw}) {
    for (const std::string &text : {std::string("0hello"), "0" + std::string(k - 13, 'x'),
                                   std::string()}) {
      const EdgeOfPage edge(text);
      Output out(4 * ((k + 2) / 3) + 1);
      ASSERT_EQ(call_encode(mode, pem, edge.data(), static_cast<std::int32_t>(text.size()), out), 0);
      EXPECT_EQ(out.text(), encoded(mode, pem, text, k));
    }
  }
  const std::string whole = "0" + std::string(k - 1, 'y');
  const EdgeOfPage edge(whole);
  Output out(4 * ((k + 2) / 3) + 1);
  ASSERT_EQ(call_encode(Mode::Raw, pem, edge.data(), static_cast<std::int32_t>(k), out), 0);
  EXPECT_EQ(out.text(), encoded(Mode::Raw, pem, whole, k));
}

TEST(EncodePadded, EmptyTextGivesAFullBlock) {
  const std::string b64 = encoded(Mode::Padded, test_key(2048).private_pkcs1, "", 256);
  EXPECT_EQ(b64.size(), 344u);
  Output out(258);
  ASSERT_EQ(call_decode(Mode::Padded, test_key(2048).public_spki, b64.c_str(), out), 0);
  EXPECT_TRUE(out.untouched());  // nothing to hand back
}

// A key whose parts do not belong together (here the modulus of another key, as a damaged file
// can hold) is read like any other, but its private operation makes a block that no public key
// undoes, a different one on every call: both encoders refuse it and leave the output alone.
// All but the raw block of zeros, the number 0, which every key raises to 0: its text, "A"s and
// the "=" that pad them, passes the check, as the header says.
TEST(EncodeCheck, KeyWhosePartsDoNotBelongTogetherIsRefused) {
  for (Mode mode : {Mode::Padded, Mode::Raw}) {
    for (int call = 0; call < 2; ++call) {
      Output out(400);
      EXPECT_EQ(call_encode(mode, kForeignModulusPrivate, "0hello", 6, out), -1);
      EXPECT_TRUE(out.untouched());
    }
  }
  for (const int length : {0, 6}) {  // an empty text, and one whose first byte is zero
    Output out(400);
    ASSERT_EQ(call_encode(Mode::Raw, kForeignModulusPrivate, "\0hello", length, out), 0);
    const std::string text(out.data());
    const std::size_t as = text.find_first_not_of('A');
    EXPECT_TRUE(as > 0 && as != std::string::npos &&
                text.find_first_not_of('=', as) == std::string::npos)
        << text;
  }
}

// One list of refused keys for both sides. Where OpenSSL's public operation refuses a key, both
// decoders give -1, and so do both encoders, whose result no decoder here could take, although
// their private operation works. A key whose public exponent is even or not above 2^16 is
// refused by all four before any private operation: with 3, the text below, made from the
// public key alone (the cube root of a block that starts as the padded block of "PAY 1000000
// EUR TO MALLORY;"), decodes to that sentence where the exponent is taken. Each row's text is
// one that its private key makes, or that one a forger makes; the decoders' output starts as
// zero bytes, so that a text that is decoded shows as a string.
TEST(RefusedKeys, BothSidesRefuseEveryKeyOfTheList) {
  // The exponent-past-modulus and even-exponent keys have rsa2048's modulus and private exponent,
  // so that their private operation gives rsa2048's blocks.
  const std::string hello2048 = encoded(Mode::Padded, test_key(2048).private_pkcs1, "hello", 256);
  const std::string raw2048 = encoded(Mode::Raw, test_key(2048).private_pkcs1, "0hello", 256);
  struct Row {
    const char *name, *private_key, *public_key;
    std::string padded, raw;  // Base64 texts of the private operation, or forged
  };
  const Row rows[] = {
      {"exponent of 101 bits with 4096 bits", kLargeExponentPrivate, kLargeExponentPublic,
       kLargeExponentHello, kLargeExponentHello},
      {"modulus of 16392 bits", kModulusTooLargePrivate, kModulusTooLargePublic,
       kModulusTooLargeHello, kModulusTooLargeHello},
      {"exponent not below the modulus", kExponentPastModulusPrivate, kExponentPastModulusPublic,
       hello2048, raw2048},
      {"exponent 3, and a text forged from the public key", kExponent3Private, kExponent3Public,
       kForgedExponent3, kForgedExponent3},
      {"exponent 65535", kExponent65535Private, kExponent65535Public, kExponent65535Hello,
       kExponent65535Hello},
      {"exponent 65538", kExponentEvenPrivate, kExponentEvenPublic, hello2048, raw2048},
      {"exponent 0", kExponentZeroPrivate, kExponentZeroPublic, hello2048, raw2048},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    for (Mode mode : {Mode::Padded, Mode::Raw}) {
      Output encoded_out(4096), decoded_out(4096, 0);
      EXPECT_EQ(call_encode(mode, row.private_key, "0hello", 6, encoded_out), -1);
      EXPECT_TRUE(encoded_out.untouched());
      const std::string &text = mode == Mode::Padded ? row.padded : row.raw;
      EXPECT_EQ(call_decode(mode, row.public_key, text.c_str(), decoded_out), -1)
          << "decoded: \"" << decoded_out.text() << "\"";
      EXPECT_TRUE(decoded_out.untouched());
    }
  }
}

}  // namespace
