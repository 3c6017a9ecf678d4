// SPDX-License-Identifier: Apache-2.0
// The exports called as a host calls them, through the loaded library, with small helpers for
// the common shapes of a test.
#ifndef KWRSA_TESTS_CALLS_H
#define KWRSA_TESTS_CALLS_H

#include "library.h"
#include "test_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kwrsa::test {

enum class Mode { Padded, Raw };

inline std::int32_t call_encode(Mode mode, const char *key, const char *text,
                                std::int32_t length, Output &out, std::int32_t reserved = 0) {
  const KWRSAEncode_fn fn = mode == Mode::Padded ? exports().encode : exports().encode_no_padding;
  return fn(key, reserved, text, length, out.data(), out.usize());
}

inline std::int32_t call_decode(Mode mode, const char *key, const char *base64, Output &out,
                                std::int32_t reserved1 = 0, std::int32_t reserved2 = 0) {
  const KWRSADecode_fn fn = mode == Mode::Padded ? exports().decode : exports().decode_no_padding;
  return fn(key, reserved1, base64, reserved2, out.data(), out.ssize());
}

// Encodes with a buffer of the exact size the text needs; returns "" after a failure.
inline std::string encoded(Mode mode, const char *key, const std::string &text, std::size_t k) {
  Output out(4 * ((k + 2) / 3) + 1);
  const std::int32_t code =
      call_encode(mode, key, text.data(), static_cast<std::int32_t>(text.size()), out);
  EXPECT_TRUE(out.guard_intact());
  return code == 0 ? out.text() : std::string();
}

// Decodes into a buffer of k + 2 bytes; returns the k bytes at its start, and code.
inline std::string decoded(Mode mode, const char *key, const std::string &base64, std::size_t k,
                           std::int32_t *code = nullptr) {
  Output out(k + 2, 0);
  const std::int32_t result = call_decode(mode, key, base64.c_str(), out);
  EXPECT_TRUE(out.guard_intact());
  if (code != nullptr) *code = result;
  return out.bytes(k);
}

// Calls both transforms of a family with valid input and the given key text: each must give 0
// when the key is valid, else -1 with the output untouched; nothing is written past the output.
inline void expect_key_outcome(const char *pem, bool for_encoders, bool valid) {
  for (Mode mode : {Mode::Padded, Mode::Raw}) {
    SCOPED_TRACE(mode == Mode::Padded ? "padded" : "raw");
    Output out(800);
    std::int32_t code;
    if (for_encoders) {
      code = call_encode(mode, pem, "0hi", 3, out);
    } else {
      const std::string b64 = encoded(mode, test_key(2048).private_pkcs1, "0hi", 256);
      code = call_decode(mode, pem, b64.c_str(), out);
    }
    EXPECT_EQ(code, valid ? 0 : -1);
    if (!valid) {
      EXPECT_TRUE(out.untouched());
    }
    EXPECT_TRUE(out.guard_intact());
  }
}

// GoogleTest prints a parameter it has no printer for as raw bytes, padding included (which
// memcheck rightly calls uninitialised); the tables give their rows a printer of their own.
inline void PrintTo(const ReferenceBlock &r, std::ostream *os) {
  *os << r.bits << (r.padded ? " bits, padded, " : " bits, raw, ") << r.text.size() << " bytes";
}

// A readable test name for a reference block.
inline std::string reference_name(const ::testing::TestParamInfo<ReferenceBlock> &info) {
  const ReferenceBlock &r = info.param;
  return std::to_string(r.bits) + (r.padded ? "_padded_" : "_raw_") + std::to_string(info.index);
}

}  // namespace kwrsa::test

#endif
