// SPDX-License-Identifier: Apache-2.0
#include "frame/pem_reader.h"

#include "base64/base64.h"
#include "base64/constant_time.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace kwrsa {
namespace {

// Constant flow. The body of a private key's block (PemText::Secret) is the key, so no byte of the text decides a
// branch or a memory address by its value. Each byte is classified with arithmetic alone
// (classify), and only its class is declassified: the classes are what the PEM format makes
// public, since they are the armour's structure: where a line ends, where the armour's dashes,
// a header's colon and the padding stand, which bytes are blanks, and that the others are Base64
// characters. Which Base64 character a byte is stays secret: its 6-bit value is stored as it is,
// never looked up or compared. Text compared with the armour's words (BEGIN and END lines, the
// labels, a byte-order mark) is never body: a body ends at its first "-". A public key's text
// (PemText::Public) goes through the same code; only its sextets come from the table.

// OpenSSL's reader takes a line at most this many bytes at a time (BIO_gets into its 255-byte
// line buffer); a longer line is read as several pieces, each a line of its own.
constexpr std::size_t kPiece = 254;

enum Class : unsigned {
  kBase64 = 1,     // one of the alphabet's 64 characters
  kPad = 2,        // "="
  kDash = 3,       // "-"
  kColon = 4,      // ":", which makes a line a header
  kBlank = 5,      // space, tab or CR: passed over in a body
  kLineBreak = 6,  // "\n"
  kEndOfText = 7,  // the zero byte
  kTrimmed = 8,    // another byte below 0x20, or one of 0x80 and above
  kOther = 9,      // any other byte
};

// OpenSSL takes off every trailing byte up to a space from each piece: it compares a plain char
// with ' ', and char is signed on the x86 targets, so bytes of 0x80 and above go too.
inline bool trailing(unsigned cls) { return cls >= kBlank && cls != kOther; }

struct Byte {
  unsigned cls;    // public
  unsigned value;  // the sextet of a Base64 character: secret
};

// A byte's class; for a Base64 character also its sextet. Of a secret text, the sextet comes from
// arithmetic on the byte; of a public one, from the table.
template <PemText kind>
inline Byte classify(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if constexpr (kind == PemText::Secret) {
    const base64::Sextet s = base64::sextet_of(c);
    // Public: a byte that is a Base64 character, without which one it is.
    if (ct::declassify(s.valid) != 0) return {kBase64, s.value};
  } else {
    const unsigned value = base64::value_of(ch);
    if (value != base64::DecodeTable::outside) return {kBase64, value};
  }
  const ct::Mask pad = ct::equal(c, '='), dash = ct::equal(c, '-'), colon = ct::equal(c, ':'),
                 blank = ct::equal(c, ' ') | ct::equal(c, '\t') | ct::equal(c, '\r'),
                 line_break = ct::equal(c, '\n'), end = ct::is_zero(c),
                 kept = ct::in_range(c, 0x21, 0x7F);
  const ct::Mask named = pad | dash | colon | blank | line_break | end;
  const unsigned cls = (pad & kPad) | (dash & kDash) | (colon & kColon) | (blank & kBlank) |
                       (line_break & kLineBreak) | (end & kEndOfText) |
                       (~named & ((kept & kOther) | (~kept & kTrimmed)));
  // Public: the class of a byte that is no Base64 character.
  return {ct::declassify(cls), 0};
}

// Whether the n bytes at a are those at b, compared without an early exit.
inline bool same(const char *a, const char *b, std::size_t n) {
  ct::Mask differ = 0;
  for (std::size_t i = 0; i < n; ++i)
    differ |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  // Public: only armour is compared (BEGIN and END lines, labels, a byte-order mark).
  return ct::declassify(ct::is_zero(differ)) != 0;
}

// A piece of text, as the reader compares it.
struct Line {
  const char *p = nullptr;
  std::size_t n = 0;         // without its trailing bytes
  unsigned first_class = 0;  // the class of its first byte, when n > 0
  bool colon = false;        // a ":" anywhere in the piece

  bool starts_with(const char *prefix, std::size_t length) const {
    return n >= length && first_class == kDash && same(p, prefix, length);
  }
  bool ends_with(const char *suffix, std::size_t length) const {
    return n >= length && same(p + n - length, suffix, length);
  }
};

constexpr char kBegin[] = "-----BEGIN ";
constexpr char kEnd[] = "-----END ";
constexpr char kDashes[] = "-----";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kBeginLength = sizeof kBegin - 1;
constexpr std::size_t kEndLength = sizeof kEnd - 1;
constexpr std::size_t kDashesLength = sizeof kDashes - 1;

// Reads the next piece from at: up to kPiece bytes, through the first line break. A UTF-8
// byte-order mark is taken off the first piece of a block search (first), then every trailing
// byte. partial: the piece ends inside a line. False at the text's end.
template <PemText kind>
bool next_piece(const char *&at, Line &line, bool &partial, bool first) {
  std::size_t n = 0, kept = 0;
  bool colon = false, line_break = false;
  while (n < kPiece) {
    const unsigned cls = classify<kind>(at[n]).cls;
    if (cls == kEndOfText) break;
    ++n;
    if (cls == kLineBreak) {
      line_break = true;
      break;
    }
    if (!trailing(cls)) kept = n;
    colon |= cls == kColon;
  }
  if (n == 0) return false;
  std::size_t start = 0;
  if (first && n > 3 && same(at, kByteOrderMark, 3)) start = 3;
  line.p = at + start;
  line.n = kept > start ? kept - start : 0;
  line.first_class = line.n > 0 ? classify<kind>(line.p[0]).cls : 0;
  line.colon = colon;
  partial = n == kPiece && !line_break;
  at += n;
  return true;
}

// One block's place in the text, as the reader has found it.
struct Block {
  const char *label = nullptr;
  std::size_t label_length = 0;
  const char *data_begin = nullptr;  // the body's pieces, between the header and the END line
  const char *data_end = nullptr;
  bool has_header = false;           // lines before a blank line: a header, such as Proc-Type
};

// Finds the next BEGIN line from at and reads up to the block's END line, leaving at after it.
// False where OpenSSL's reader fails: no BEGIN line, no END line of the same label, a second
// blank line, a body line of over 64 characters after a header or a short one not at its end,
// or no body at all.
template <PemText kind>
bool next_block(const char *&at, Block &block) {
  Line line;
  bool partial = false;
  for (bool first = true;; first = false) {
    if (!next_piece<kind>(at, line, partial, first)) return false;
    if (line.starts_with(kBegin, kBeginLength) && line.n >= kBeginLength + kDashesLength &&
        line.ends_with(kDashes, kDashesLength)) {
      block.label = line.p + kBeginLength;
      block.label_length = line.n - kBeginLength - kDashesLength;
      break;
    }
  }

  // Lines are taken as a header until a blank line, where the body begins; with no blank line
  // the lines were the body, unless one of them had a colon, which makes them all a header.
  enum class Part { Unknown, Header, Body } part = Part::Unknown;
  const char *lines_begin = at;  // where the lines of the current part begin
  std::size_t lines = 0;         // and how many there are
  bool header_lines = false, short_line_seen = false;
  partial = false;
  for (;;) {
    const char *piece_begin = at;
    // A piece that ends inside a line is followed by the rest of it: a line break alone there
    // ends that line, and is no blank line.
    const bool after_partial = partial;
    if (!next_piece<kind>(at, line, partial, false)) return false;
    if (part == Part::Unknown && line.colon) part = Part::Header;

    if (line.n == 0) {
      if (after_partial) continue;
      if (part == Part::Body) return false;
      header_lines = lines > 0;
      part = Part::Body;
      lines_begin = at;
      lines = 0;
      continue;
    }
    if (line.starts_with(kEnd, kEndLength)) {
      if (line.n != kEndLength + block.label_length + kDashesLength ||
          !same(line.p + kEndLength, block.label, block.label_length) ||
          !line.ends_with(kDashes, kDashesLength))
        return false;
      if (part == Part::Header) return false;  // all header, no body
      block.has_header = part == Part::Body && header_lines;
      block.data_begin = lines_begin;
      block.data_end = piece_begin;
      return lines > 0;
    }
    if (short_line_seen) return false;
    ++lines;
    // After a header, body lines are 64 characters, but the last.
    if (part == Part::Body) {
      if (line.n > 64) return false;
      if (line.n < 64) short_line_seen = true;
    }
  }
}

// Reads a block's body as OpenSSL's Base64 decoder reads its pieces: spaces, tabs, CRs and line
// breaks are passed over, a "-" ends the body, "=" may only close it (at most two, nothing after
// them but those), and any other byte fails, but where it trails its piece (OpenSSL took it off
// before decoding). Stores each character's sextet in sextets when it is not null. Returns
// false for a malformed body, else sets the count of Base64 characters.
template <PemText kind>
bool read_body(const Block &block, unsigned char *sextets, std::size_t &count) {
  count = 0;
  std::size_t pads = 0, in_piece = 0;
  bool trailed = false;  // a byte seen that only the piece's end can take off
  for (const char *p = block.data_begin; p < block.data_end; ++p) {
    // Eight Base64 characters at once, where nothing but Base64 may follow and no piece ends
    // among them.
    while (block.data_end - p >= 8 && pads == 0 && !trailed && in_piece + 8 < kPiece) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      const base64::Sextets8 eight = base64::sextets_of(word);
      // Public: that the eight bytes are Base64 characters, without which ones.
      if (!ct::declassify(eight.alphabet == 0x8080808080808080u)) break;
      if (sextets != nullptr) std::memcpy(sextets + count, &eight.values, 8);
      count += 8;
      in_piece += 8;
      p += 8;
    }
    if (p == block.data_end) break;
    const Byte b = classify<kind>(*p);
    if (b.cls == kBase64) {
      if (pads > 0 || trailed) return false;
      if (sextets != nullptr) sextets[count] = static_cast<unsigned char>(b.value);
      ++count;
    } else if (b.cls == kPad) {
      if (trailed || ++pads > 2) return false;
    } else if (b.cls == kDash) {
      return !trailed && (count + pads) % 4 == 0;
    } else if (b.cls == kTrimmed) {
      trailed = true;
    } else if (b.cls != kBlank && b.cls != kLineBreak) {
      return false;
    }
    if (++in_piece == kPiece || b.cls == kLineBreak) {
      in_piece = 0;
      trailed = false;
    }
  }
  return (count + pads) % 4 == 0;
}

template <PemText kind>
int read(const char *text, std::initializer_list<const char *> labels, PemDer &out) {
  const char *at = text;
  Block block;
  for (;;) {
    if (!next_block<kind>(at, block)) return -1;
    int index = 0, found = -1;
    for (const char *label : labels) {
      if (block.label_length == std::strlen(label) && same(block.label, label, block.label_length))
        found = index;
      ++index;
    }
    // Every block's body must decode, whatever its label, as OpenSSL's reader decodes each block
    // before it looks at the label; a body of no bytes fails there too (its allocation of the
    // empty DER fails).
    std::size_t count = 0;
    if (found < 0) {
      if (!read_body<kind>(block, nullptr, count) || count == 0) return -1;
      continue;
    }
    if (block.has_header) return -1;  // legacy encryption, or headers of any kind
    const Buffer sextets(static_cast<std::size_t>(block.data_end - block.data_begin) + 1);
    if (!sextets || !read_body<kind>(block, sextets.get(), count) || count == 0) return -1;
    const std::size_t length = base64::decoded_count(count);
    if (length > static_cast<std::size_t>(LONG_MAX)) return -1;  // beyond what d2i takes
    out.der = Buffer(length + 1);
    if (!out.der) return -1;
    out.length = base64::decode_sextets(out.der.get(), sextets.get(), count);
    return found;
  }
}

}  // namespace

int read_pem(const char *text, std::initializer_list<const char *> labels, PemText kind,
             PemDer &out) {
  return kind == PemText::Secret ? read<PemText::Secret>(text, labels, out)
                                 : read<PemText::Public>(text, labels, out);
}

}  // namespace kwrsa
