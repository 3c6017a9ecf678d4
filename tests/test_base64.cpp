// SPDX-License-Identifier: Apache-2.0
// The Base64 codec on its own: RFC 4648's vectors, the edges of decoding, and buffer bounds.
#include "base64/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kwrsa::base64::alphabet_run;
using kwrsa::base64::decode;
using kwrsa::base64::decoded_count;
using kwrsa::base64::encode;
using kwrsa::base64::encoded_length;

constexpr char kGuard = '\x5A';

std::string encode_string(const std::string &bytes) {
  std::vector<char> out(encoded_length(bytes.size()) + 1 + 8, kGuard);
  const std::size_t written =
      encode(out.data(), reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  EXPECT_EQ(written, encoded_length(bytes.size()) + 1);
  EXPECT_EQ(out[written - 1], '\0');
  for (std::size_t i = written; i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << "at " << i;
  return std::string(out.data());
}

// Decodes into a buffer of exactly the documented size plus guard bytes, and checks the guard
// and the terminating zero.
std::string decode_string(const std::string &text) {
  const std::size_t count = decoded_count(alphabet_run(text.c_str(), SIZE_MAX));
  std::vector<unsigned char> out(count + 1 + 8, static_cast<unsigned char>(kGuard));
  const std::size_t decoded = decode(out.data(), text.c_str());
  EXPECT_EQ(decoded, count);
  EXPECT_EQ(out[decoded], 0);
  for (std::size_t i = decoded + 1; i < out.size(); ++i)
    EXPECT_EQ(out[i], static_cast<unsigned char>(kGuard)) << "at " << i;
  return std::string(reinterpret_cast<const char *>(out.data()), decoded);
}

struct Vector {
  std::string bytes;
  std::string text;
};
void PrintTo(const Vector &row, std::ostream *os) { *os << "\"" << row.text << "\""; }

// RFC 4648, section 10, and further cases of the same alphabet.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"a", "YQ=="},
    {"ab", "YWI="},
    {"abc", "YWJj"},
    {"abcd", "YWJjZA=="},
    {"hello world", "aGVsbG8gd29ybGQ="},
    {std::string("\xFF\xFE\xFD\x80", 4), "//79gA=="},
    {std::string("\x00\x00\x00", 3), "AAAA"},
    {std::string("\xFB\xFF\xBF", 3), "+/+/"},
};

class Base64Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Base64Vectors, EncodesToTheVector) { EXPECT_EQ(encode_string(GetParam().bytes), GetParam().text); }

TEST_P(Base64Vectors, DecodesTheVectorWithAndWithoutPadding) {
  const Vector &v = GetParam();
  EXPECT_EQ(decode_string(v.text), v.bytes);
  std::string bare = v.text;
  bare.erase(bare.find_last_not_of('=') + 1);
  EXPECT_EQ(decode_string(bare), v.bytes);
}

INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors, ::testing::ValuesIn(kVectors));

TEST(Base64Encode, ReturnsTheCharactersWrittenWithTheZeroByte) {
  char out[32];
  EXPECT_EQ(encode(out, reinterpret_cast<const unsigned char *>("a"), 1), 5u);
  EXPECT_EQ(encode(out, reinterpret_cast<const unsigned char *>("abcd"), 4), 9u);
  EXPECT_EQ(encode(out, reinterpret_cast<const unsigned char *>("hello world"), 11), 17u);
  EXPECT_EQ(encode(out, nullptr, 0), 1u);
  EXPECT_EQ(out[0], '\0');
}

struct DecodeCase {
  const char *name;
  std::string text;
  std::string bytes;
};
void PrintTo(const DecodeCase &row, std::ostream *os) { *os << row.name; }

// Decoding takes the leading run of alphabet characters; the first other byte ends it.
const DecodeCase kDecodeCases[] = {
    {"empty", "", ""},
    {"lone_character", "Q", ""},
    {"two_characters", "QQ", "A"},
    {"padded_pair", "QQ==", "A"},
    {"padded_group", "QUJDRA==", "ABCD"},
    {"lone_fifth_character_dropped", "QUJDR", "ABC"},
    {"space_ends_the_text", "QU JD", "A"},
    {"line_break_ends_the_text", "QUJD\nRA==", "ABC"},
    {"carriage_return_ends_the_text", "QUJD\r\nRA==", "ABC"},
    {"pad_in_the_middle_ends_the_text", "QQ==QUJD", "A"},
    {"high_byte_ends_the_text", "QUJD\x80RA==", "ABC"},
    {"high_byte_first", "\xFFQUJD", ""},
    {"dash_is_not_url_alphabet", "QU-D", "A"},
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, DecodesTheLeadingRun) { EXPECT_EQ(decode_string(GetParam().text), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(Edges, Base64Decode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(Base64Decode, EveryByteOutsideTheAlphabetEndsTheRun) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int b = 1; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::string text = std::string("QUJD") + c + "QUJD";
    const std::size_t expected = alphabet.find(c) == std::string::npos ? 4 : 9;
    EXPECT_EQ(alphabet_run(text.c_str(), SIZE_MAX), expected) << "byte " << b;
  }
}

TEST(Base64Decode, RunCountsNoFurtherThanOnePastTheLimit) {
  const std::string text(1000, 'A');
  EXPECT_EQ(alphabet_run(text.c_str(), 10), 11u);
  EXPECT_EQ(alphabet_run(text.c_str(), 2000), 1000u);
  EXPECT_EQ(alphabet_run("AB", 10), 2u);
}

TEST(Base64Decode, DecodedCountFollowsTheRunLength) {
  const std::size_t expected[] = {0, 0, 1, 2, 3, 3, 4, 5, 6};
  for (std::size_t n = 0; n < 9; ++n) EXPECT_EQ(decoded_count(n), expected[n]) << n;
}

TEST(Base64RoundTrip, EveryLengthAndEveryByteValueComesBack) {
  std::string bytes;
  for (int i = 0; i < 600; ++i) {
    EXPECT_EQ(decode_string(encode_string(bytes)), bytes) << "length " << bytes.size();
    bytes.push_back(static_cast<char>((i * 167 + 13) & 0xFF));
  }
}

// The arithmetic decoders, one byte at a time and eight at a time, give the table's value and
// the table's verdict for every byte, in every lane, whatever stands in the other lanes.
TEST(Base64Arithmetic, AgreesWithTheTableForEveryByte) {
  using kwrsa::base64::DecodeTable;
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned expected = kwrsa::base64::value_of(static_cast<char>(c));
    const bool in_alphabet = expected != DecodeTable::outside;
    const kwrsa::base64::Sextet one = kwrsa::base64::sextet_of(static_cast<unsigned char>(c));
    EXPECT_EQ(one.valid != 0, in_alphabet) << c;
    EXPECT_EQ(one.valid == 0 ? 0u : 0xFFFFFFFFu, one.valid) << c;
    EXPECT_EQ(one.value, in_alphabet ? expected : 0u) << c;
    for (unsigned lane = 0; lane < 8; ++lane) {
      for (std::uint64_t others : {std::uint64_t{0}, ~std::uint64_t{0}, 0x2B2F7A5A41613039u}) {
        const std::uint64_t word = (others & ~(std::uint64_t{0xFF} << (8 * lane))) |
                                   (std::uint64_t{c} << (8 * lane));
        const kwrsa::base64::Sextets8 eight = kwrsa::base64::sextets_of(word);
        EXPECT_EQ((eight.alphabet >> (8 * lane)) & 0xFF, in_alphabet ? 0x80u : 0u) << c << " " << lane;
        EXPECT_EQ((eight.values >> (8 * lane)) & 0xFF, in_alphabet ? expected : 0u) << c << " " << lane;
      }
    }
  }
}

}  // namespace
