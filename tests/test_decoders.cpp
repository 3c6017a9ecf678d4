// SPDX-License-Identifier: Apache-2.0
// KWRSADecode and KWRSADecode_NoPadding through the loaded library.
#include "support/calls.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

namespace {

using namespace kwrsa::test;

std::string strip_padding(std::string b64) {
  b64.erase(b64.find_last_not_of('=') + 1);
  return b64;
}

class DecodeReference : public ::testing::TestWithParam<ReferenceBlock> {};

// The openssl command line's blocks come back with either public-key form: the text for a
// padded block (exactly its bytes, nothing after them), the whole k-byte block for a raw one.
TEST_P(DecodeReference, RecoversTheBytes) {
  const ReferenceBlock &r = GetParam();
  const TestKey &key = test_key(r.bits);
  const std::size_t k = key_bytes(r.bits);
  const Mode mode = r.padded ? Mode::Padded : Mode::Raw;
  for (const char *pem : {key.public_spki, key.public_pkcs1}) {
    for (const std::string &b64 : {std::string(r.base64), strip_padding(r.base64)}) {
      Output out(k + 2);
      ASSERT_EQ(call_decode(mode, pem, b64.c_str(), out), 0);
      EXPECT_EQ(out.bytes(r.text.size()), r.text);
      EXPECT_EQ(out.written_extent(), r.text.size());
      EXPECT_TRUE(out.guard_intact());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, DecodeReference, ::testing::ValuesIn(reference_blocks()),
                         reference_name);

TEST(DecodeRoundTrip, EncodedTextComesBack) {
  for (int bits : {1024, 2047, 2048, 4096}) {
    const std::size_t k = key_bytes(bits);
    for (const std::string &text : {std::string("hello"), std::string("a"),
                                   std::string(k - 12, 'z')}) {
      const std::string b64 = encoded(Mode::Padded, test_key(bits).private_pkcs8, text, k);
      EXPECT_EQ(decoded(Mode::Padded, test_key(bits).public_pkcs1, b64, k).c_str(), text) << bits;
    }
  }
}

// The output must hold more than k + 1 bytes; a smaller one is refused without being touched.
TEST(DecodeOutputSize, NeedsMoreThanKPlusOneBytes) {
  for (int bits : {1024, 2048, 4096}) {
    const std::size_t k = key_bytes(bits);
    const std::string padded = encoded(Mode::Padded, test_key(bits).private_pkcs1, "hi", k);
    const std::string raw = encoded(Mode::Raw, test_key(bits).private_pkcs1, "0hi", k);
    for (Mode mode : {Mode::Padded, Mode::Raw}) {
      const std::string &b64 = mode == Mode::Padded ? padded : raw;
      for (std::size_t size : {std::size_t{0}, std::size_t{1}, k, k + 1}) {
        Output out(size);
        EXPECT_EQ(call_decode(mode, test_key(bits).public_spki, b64.c_str(), out), -1) << size;
        EXPECT_TRUE(out.untouched());
      }
      Output out(k + 2);
      EXPECT_EQ(call_decode(mode, test_key(bits).public_spki, b64.c_str(), out), 0);
      EXPECT_EQ(out.written_extent(), mode == Mode::Padded ? 2 : k);
    }
  }
}

TEST(DecodeOutputSize, NegativeSizesAreRefused) {
  const std::string b64 = encoded(Mode::Padded, test_key(2048).private_pkcs1, "hi", 256);
  for (std::int32_t size : {-1, INT_MIN}) {
    Output out(300);
    EXPECT_EQ(exports().decode(test_key(2048).public_spki, 0, b64.c_str(), 0, out.data(), size), -1);
    EXPECT_TRUE(out.untouched());
  }
}

// The unpadded decoder hands back the whole block, leading zero bytes included.
TEST(DecodeRaw, HandsBackTheWholeBlockWithLeadingZeros) {
  const std::size_t k = key_bytes(2048);
  Output out(k + 2);
  ASSERT_EQ(call_decode(Mode::Raw, test_key(2048).public_spki, kLeadingZerosBlock2048, out), 0);
  EXPECT_EQ(out.bytes(k), std::string(7, '\0') + "tail" + std::string(k - 11, '\0'));
  EXPECT_EQ(out.written_extent(), k);

  // An empty text makes the all-zero block.
  const std::string zeros = encoded(Mode::Raw, test_key(2048).private_pkcs1, "", k);
  Output all(k + 2);
  ASSERT_EQ(call_decode(Mode::Raw, test_key(2048).public_spki, zeros.c_str(), all), 0);
  EXPECT_EQ(all.bytes(k), std::string(k, '\0'));
  EXPECT_EQ(all.written_extent(), k);
}

// A text whose leading run decodes to no bytes holds no block at all: both decoders refuse it.
// A shorter run still decodes, as a smaller number, for the unpadded decoder.
TEST(DecodeText, NoBytesAtAllIsRefused) {
  const std::size_t k = key_bytes(2048);
  for (Mode mode : {Mode::Padded, Mode::Raw}) {
    for (const char *text : {"", "!!not base64", "Q", "Q==", "=", " QUJD", "\nQUJD"}) {
      Output out(k + 2);
      EXPECT_EQ(call_decode(mode, test_key(2048).public_spki, text, out), -1) << '"' << text << '"';
      EXPECT_TRUE(out.untouched());
    }
  }
  // "QUJD" is the three bytes 41 42 43: the number the k-byte block 00 ... 00 41 42 43 is. A run
  // of 2 or 3 characters holds one or two bytes, the same way.
  const std::pair<const char *, std::string> kShort[] = {
      {"QUJD", std::string(337, 'A') + "EFCQw=="},  // 253 zero bytes, then "ABC"
      {"QUI", std::string(338, 'A') + "BBQg=="},    // 254 zero bytes, then "AB"
      {"QQ", std::string(340, 'A') + "QQ=="},       // 255 zero bytes, then "A"
  };
  for (const auto &[text, block] : kShort) {
    Output out(k + 2, 0), whole(k + 2, 0);
    EXPECT_EQ(call_decode(Mode::Raw, test_key(2048).public_spki, text, out), 0) << text;
    EXPECT_EQ(out.written_extent(), k) << text;
    ASSERT_EQ(call_decode(Mode::Raw, test_key(2048).public_spki, block.c_str(), whole), 0);
    EXPECT_EQ(out.bytes(k), whole.bytes(k)) << text;
  }
}

TEST(DecodePadded, WrongKeyOrDamagedTextIsRefused) {
  const std::size_t k = key_bytes(2048);
  const std::string b64 = encoded(Mode::Padded, test_key(2048).private_pkcs1, "hello", k);
  std::string damaged = b64;
  damaged[100] = damaged[100] == 'A' ? 'B' : 'A';
  for (const auto &[key, text] : {std::pair<const char *, std::string>{kOtherPublic, b64},
                                  {test_key(2048).public_spki, damaged},
                                  {test_key(2048).public_spki, b64.substr(0, 200)},
                                  {test_key(2048).public_spki, ""}}) {
    Output out(k + 2);
    EXPECT_EQ(call_decode(Mode::Padded, key, text.c_str(), out), -1);
    EXPECT_TRUE(out.untouched());
  }
}

// Decoding ends at the first byte outside the alphabet: of text broken over lines only the first
// line counts.
TEST(DecodeText, OnlyTheFirstLineOfWrappedTextCounts) {
  const std::size_t k = key_bytes(2048);
  const std::string b64 = encoded(Mode::Raw, test_key(2048).private_pkcs1, "0wrapped", k);
  for (const char *brk : {"\n", "\r\n", " "}) {
    const std::string wrapped = b64.substr(0, 64) + brk + b64.substr(64);
    std::int32_t whole = 1, first = 1;
    const std::string from_wrapped = decoded(Mode::Raw, test_key(2048).public_spki, wrapped, k, &whole);
    const std::string from_first =
        decoded(Mode::Raw, test_key(2048).public_spki, b64.substr(0, 64), k, &first);
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(from_wrapped, from_first);
  }
  Output out(k + 2);
  const std::string padded = encoded(Mode::Padded, test_key(2048).private_pkcs1, "hello", k);
  EXPECT_EQ(call_decode(Mode::Padded, test_key(2048).public_spki,
                        (padded.substr(0, 64) + "\n" + padded.substr(64)).c_str(), out),
            -1);
}

// A text that would decode to more than k bytes is refused. For a 2048-bit key a run of 342
// characters decodes to 256 bytes and one of 343 to 257.
TEST(DecodeText, MoreThanKBytesIsRefused) {
  const std::size_t k = key_bytes(2048);
  const char *pem = test_key(2048).public_spki;
  const std::string b64 = encoded(Mode::Raw, test_key(2048).private_pkcs1, "0long", k);
  for (const std::string &text : {strip_padding(b64) + "A", strip_padding(b64) + "AA",
                                  std::string(343, 'A'), std::string(1 << 20, 'A')}) {
    Output out(k + 2);
    EXPECT_EQ(call_decode(Mode::Raw, pem, text.c_str(), out), -1) << text.size();
    EXPECT_TRUE(out.untouched());
  }
  for (std::size_t n : {std::size_t{341}, std::size_t{342}}) {
    Output out(k + 2);
    EXPECT_EQ(call_decode(Mode::Raw, pem, std::string(n, 'A').c_str(), out), 0) << n;
  }
  // For a key whose size in bytes is a multiple of 3 (3072 bits: 384 bytes, 512 characters and
  // no padding), the two characters more of the shortest run past k decode to 385 bytes.
  const std::size_t k3072 = key_bytes(3072);
  for (Mode mode : {Mode::Padded, Mode::Raw}) {
    const std::string whole = encoded(mode, test_key(3072).private_pkcs1, "0long", k3072);
    ASSERT_EQ(whole.size(), 512u);
    Output out(k3072 + 2);
    EXPECT_EQ(call_decode(mode, test_key(3072).public_spki, (whole + "AA").c_str(), out), -1);
    EXPECT_TRUE(out.untouched());
  }
  // Text after the padding is never read, so it cannot make a run too long.
  std::int32_t code = -1;
  EXPECT_EQ(decoded(Mode::Raw, pem, b64 + "AAAA", k, &code), decoded(Mode::Raw, pem, b64, k));
  EXPECT_EQ(code, 0);
}

}  // namespace
