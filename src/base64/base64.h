// SPDX-License-Identifier: Apache-2.0
// Base64 with the RFC 4648 alphabet and "=" padding, no line breaks, on caller-owned buffers.
#ifndef KWRSA_BASE64_H
#define KWRSA_BASE64_H

#include "base64/constant_time.h"

#include <cstddef>
#include <cstdint>

namespace kwrsa::base64 {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters of the text for count bytes, without the terminating zero: 4 * ceil(count / 3).
constexpr std::size_t encoded_length(std::size_t count) { return (count + 2) / 3 * 4; }

// Bytes that a run of n alphabet characters decodes to; a single leftover character gives none.
constexpr std::size_t decoded_count(std::size_t n) {
  constexpr std::size_t tail[4] = {0, 0, 1, 2};
  return n / 4 * 3 + tail[n % 4];
}

// Writes the Base64 text of count bytes and a zero byte into out, which must hold
// encoded_length(count) + 1 bytes. Returns the characters written, the zero byte included.
std::size_t encode(char *out, const unsigned char *in, std::size_t count);

// A character's 6-bit value, and whether it is one of the alphabet's 64 characters ("=" is not).
struct Sextet {
  unsigned value;  // 0 to 63; 0 outside the alphabet
  ct::Mask valid;  // all ones for an alphabet character
};

// The sextet of c from arithmetic on c alone, with no table and no branch, so that a secret
// character (a private key's PEM body) decides no memory address and no branch.
inline Sextet sextet_of(unsigned char c) {
  // Bit 5 set makes a capital letter small, and sets nothing else in range; of a letter it says
  // small. "+" and "/" are the two bytes that give "/" with bit 2 set, which tells them apart.
  const unsigned folded = c | 0x20u;
  const ct::Mask letter = ct::in_range(folded, 'a', 'z'), small = 0u - ((c >> 5) & 1u),
                 digit = ct::in_range(c, '0', '9'), sign = ct::equal(c | 4u, '/');
  const unsigned value = (letter & (folded - 'a' + (small & 26u))) | (digit & (c + 4u)) |
                         (sign & (62u | ((c >> 2) & 1u)));
  return {value, letter | digit | sign};
}

// Eight characters at once, one in each byte of a word (as memcpy loads them), with the same
// arithmetic as sextet_of done lane by lane: no lane's value carries into the next.
struct Sextets8 {
  std::uint64_t values;    // each lane's sextet; 0 outside the alphabet
  std::uint64_t alphabet;  // 0x80 in each lane that holds an alphabet character
};

inline Sextets8 sextets_of(std::uint64_t word) {
  constexpr std::uint64_t lanes = 0x0101010101010101, high = lanes * 0x80, low = ~high;
  // Bit 7 of each lane of x set where lo <= lane <= hi; every lane of x below 0x80.
  const auto between = [&](std::uint64_t x, unsigned lo, unsigned hi) {
    return (x + lanes * (0x80 - lo)) & ~(x + lanes * (0x7F - hi)) & high;
  };
  // A lane's bit 7 spread over the lane.
  const auto whole = [&](std::uint64_t m) { return (m >> 7) * 0xFF; };
  // A byte of 0x80 or above is never in the alphabet: the lanes are compared without bit 7,
  // and a lane with it set is in no range.
  const std::uint64_t x = word & low, seven_bit = ~word & high;
  const std::uint64_t letter = between(x | lanes * 0x20, 'a', 'z') & seven_bit,
                      small = letter & (x << 2),  // bit 5 of a letter: lower case
                      capital = letter & ~small, digit = between(x, '0', '9') & seven_bit,
                      plus = between(x, '+', '+') & seven_bit,
                      slash = between(x, '/', '/') & seven_bit;
  const std::uint64_t values =
      (whole(capital) & (((x | high) - lanes * 'A') & low)) |
      (whole(small) & (((x | high) - lanes * ('a' - 26)) & low)) |
      (whole(digit) & ((x + lanes * 4) & low)) | (whole(plus) & lanes * 62) |
      (whole(slash) & lanes * 63);
  return {values, letter | digit | plus | slash};
}

// The table for text that is public (a decoder's Base64 text, a public key's PEM body): a
// look-up per character is the fastest way there. 0 to 63 for each alphabet character, outside
// for every other byte. A secret text goes through sextet_of.
struct DecodeTable {
  static constexpr unsigned char outside = 64;
  unsigned char value[256];
};
constexpr DecodeTable make_decode_table() {
  DecodeTable t{};
  for (auto &v : t.value) v = DecodeTable::outside;
  for (unsigned i = 0; i < 64; ++i)
    t.value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  return t;
}
inline constexpr DecodeTable kDecode = make_decode_table();

// The value of a public character by the table: 0 to 63, or DecodeTable::outside.
inline unsigned value_of(char c) { return kDecode.value[static_cast<unsigned char>(c)]; }

// Length of the leading run of alphabet characters of the zero-terminated text, counted no
// further than limit + 1, so that an overlong text is recognised without reading all of it.
std::size_t alphabet_run(const char *text, std::size_t limit);

// Decodes the first n characters of text, all from the alphabet (see alphabet_run), into out
// and writes a zero byte after them; out must hold decoded_count(n) + 1 bytes. Returns the
// bytes decoded, the zero byte not counted.
std::size_t decode(unsigned char *out, const char *text, std::size_t n);

// Packs n sextets (values of 0 to 63, as sextet_of gives) into out the way decode does, without a
// table or a branch on their values; out must hold decoded_count(n) + 1 bytes. Returns the bytes
// decoded, the zero byte not counted.
std::size_t decode_sextets(unsigned char *out, const unsigned char *sextets, std::size_t n);

// Decodes the leading run of alphabet characters of the zero-terminated text into out, which
// must hold decoded_count(alphabet_run(text)) + 1 bytes, and writes a zero byte after them.
// Returns the bytes decoded.
std::size_t decode(unsigned char *out, const char *text);

}  // namespace kwrsa::base64

#endif
