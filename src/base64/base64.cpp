// SPDX-License-Identifier: Apache-2.0
#include "base64.h"

#include <cstdint>

namespace kwrsa::base64 {
namespace {

// Groups of four sextets to three bytes, and a shorter group at the end (two sextets to one
// byte, three to two; one alone gives none), as sextet(i) gives them; a zero byte after them.
template <typename Sextets>
std::size_t pack(unsigned char *out, std::size_t n, Sextets sextet) {
  unsigned char *p = out;
  std::size_t i = 0;
  for (; n - i >= 4; i += 4) {
    const std::uint32_t v = (sextet(i) << 18) | (sextet(i + 1) << 12) | (sextet(i + 2) << 6) |
                            sextet(i + 3);
    p[0] = static_cast<unsigned char>(v >> 16);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v);
    p += 3;
  }
  const std::size_t rest = n - i;
  if (rest >= 2) {
    const std::uint32_t c0 = sextet(i), c1 = sextet(i + 1);
    *p++ = static_cast<unsigned char>((c0 << 2) | (c1 >> 4));
    if (rest == 3) *p++ = static_cast<unsigned char>((c1 << 4) | (sextet(i + 2) >> 2));
  }
  *p = 0;
  return static_cast<std::size_t>(p - out);
}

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

std::size_t alphabet_run(const char *text, std::size_t limit) {
  std::size_t n = 0;
  // The zero byte is outside the alphabet, so the scan never passes the text's end.
  while (n <= limit && value_of(text[n]) != DecodeTable::outside) ++n;
  return n;
}

std::size_t decode(unsigned char *out, const char *text, std::size_t n) {
  return pack(out, n, [text](std::size_t i) -> std::uint32_t { return value_of(text[i]); });
}

std::size_t decode_sextets(unsigned char *out, const unsigned char *sextets, std::size_t n) {
  return pack(out, n, [sextets](std::size_t i) -> std::uint32_t { return sextets[i]; });
}

std::size_t decode(unsigned char *out, const char *text) {
  return decode(out, text, alphabet_run(text, SIZE_MAX));
}

}  // namespace kwrsa::base64
