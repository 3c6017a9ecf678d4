// SPDX-License-Identifier: Apache-2.0
#include "base64.h"

#include <cstdint>

namespace kwrsa::base64 {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kOutside = 64;

struct DecodeTable {
  unsigned char value[256];
};

// Built at compile time: 0 to 63 for each alphabet character, kOutside for every other byte.
constexpr DecodeTable make_decode_table() {
  DecodeTable t{};
  for (auto &v : t.value) v = kOutside;
  for (unsigned i = 0; i < 64; ++i) t.value[static_cast<unsigned char>(kAlphabet[i])] =
      static_cast<unsigned char>(i);
  return t;
}
constexpr DecodeTable kDecode = make_decode_table();

inline unsigned value_of(char c) { return kDecode.value[static_cast<unsigned char>(c)]; }

}  // namespace

std::size_t encode(char *out, const unsigned char *in, std::size_t count) {
  char *p = out;
  std::size_t i = 0;
  for (; count - i >= 3; i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 63];
    p[2] = kAlphabet[(v >> 6) & 63];
    p[3] = kAlphabet[v & 63];
    p += 4;
  }
  if (count - i == 1) {
    p[0] = kAlphabet[in[i] >> 2];
    p[1] = kAlphabet[(in[i] & 3) << 4];
    p[2] = '=';
    p[3] = '=';
    p += 4;
  } else if (count - i == 2) {
    p[0] = kAlphabet[in[i] >> 2];
    p[1] = kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
    p[2] = kAlphabet[(in[i + 1] & 15) << 2];
    p[3] = '=';
    p += 4;
  }
  *p++ = '\0';
  return static_cast<std::size_t>(p - out);
}

bool in_alphabet(char c) { return value_of(c) != kOutside; }

std::size_t alphabet_run(const char *text, std::size_t limit) {
  std::size_t n = 0;
  // The zero byte is outside the alphabet, so the scan never passes the text's end.
  while (n <= limit && value_of(text[n]) != kOutside) ++n;
  return n;
}

std::size_t decode(unsigned char *out, const char *text, std::size_t n) {
  unsigned char *p = out;
  std::size_t i = 0;
  for (; n - i >= 4; i += 4) {
    const std::uint32_t v = (value_of(text[i]) << 18) | (value_of(text[i + 1]) << 12) |
                            (value_of(text[i + 2]) << 6) | value_of(text[i + 3]);
    p[0] = static_cast<unsigned char>(v >> 16);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v);
    p += 3;
  }
  const std::size_t rest = n - i;
  if (rest >= 2) {
    const unsigned c0 = value_of(text[i]), c1 = value_of(text[i + 1]);
    *p++ = static_cast<unsigned char>((c0 << 2) | (c1 >> 4));
    if (rest == 3) *p++ = static_cast<unsigned char>((c1 << 4) | (value_of(text[i + 2]) >> 2));
  }
  *p = 0;
  return static_cast<std::size_t>(p - out);
}

std::size_t decode(unsigned char *out, const char *text) {
  return decode(out, text, alphabet_run(text, SIZE_MAX));
}

}  // namespace kwrsa::base64
