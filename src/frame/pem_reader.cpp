// SPDX-License-Identifier: Apache-2.0
#include "frame/pem_reader.h"

#include "base64/base64.h"

#include <climits>
#include <cstring>

namespace kwrsa {
namespace {

// OpenSSL's reader takes a line at most this many bytes at a time (BIO_gets into its 255-byte
// line buffer); a longer line is read as several pieces, each a line of its own.
constexpr std::size_t kPiece = 254;

// Part of the caller's text.
struct Span {
  const char *p = nullptr;
  std::size_t n = 0;

  bool starts_with(const char *prefix, std::size_t length) const {
    return n >= length && std::memcmp(p, prefix, length) == 0;
  }
  bool ends_with(const char *suffix, std::size_t length) const {
    return n >= length && std::memcmp(p + n - length, suffix, length) == 0;
  }
};

constexpr char kBegin[] = "-----BEGIN ";
constexpr char kEnd[] = "-----END ";
constexpr char kDashes[] = "-----";
constexpr std::size_t kBeginLength = sizeof kBegin - 1;
constexpr std::size_t kEndLength = sizeof kEnd - 1;
constexpr std::size_t kDashesLength = sizeof kDashes - 1;

// The next piece of text from at: up to kPiece bytes, through the first line break. False at
// the text's end.
bool next_piece(const char *&at, Span &piece) {
  if (*at == '\0') return false;
  std::size_t n = 0;
  while (n < kPiece && at[n] != '\0')
    if (at[n++] == '\n') break;
  piece = {at, n};
  at += n;
  return true;
}

// A piece as the reader compares it: a UTF-8 byte-order mark taken off the first piece it reads
// for a block, then every trailing byte up to a space. OpenSSL compares a plain char with ' ',
// and char is signed on the x86 targets, so bytes of 0x80 and above count as trailing space too.
Span line_of(Span piece, bool first) {
  if (first && piece.n > 3 && std::memcmp(piece.p, "\xEF\xBB\xBF", 3) == 0) {
    piece.p += 3;
    piece.n -= 3;
  }
  while (piece.n > 0) {
    const auto c = static_cast<unsigned char>(piece.p[piece.n - 1]);
    if (c > 0x20 && c < 0x80) break;
    --piece.n;
  }
  return piece;
}

// One block's place in the text, as the reader has found it.
struct Block {
  Span label;
  const char *data_begin = nullptr;  // the body's pieces, between the header and the END line
  const char *data_end = nullptr;
  bool has_header = false;           // lines before a blank line: a header, such as Proc-Type
};

// Finds the next BEGIN line from at and reads up to the block's END line, leaving at after it.
// False where OpenSSL's reader fails: no BEGIN line, no END line of the same label, a second
// blank line, a body line of over 64 characters after a header or a short one not at its end,
// or no body at all.
bool next_block(const char *&at, Block &block) {
  Span piece;
  for (bool first = true;; first = false) {
    if (!next_piece(at, piece)) return false;
    const Span line = line_of(piece, first);
    if (line.starts_with(kBegin, kBeginLength) && line.n >= kBeginLength + kDashesLength &&
        line.ends_with(kDashes, kDashesLength)) {
      block.label = {line.p + kBeginLength, line.n - kBeginLength - kDashesLength};
      break;
    }
  }

  // Lines are taken as a header until a blank line, where the body begins; with no blank line
  // the lines were the body, unless one of them had a colon, which makes them all a header.
  enum class Part { Unknown, Header, Body } part = Part::Unknown;
  const char *lines_begin = at;  // where the lines of the current part begin
  std::size_t lines = 0;         // and how many there are
  bool header_lines = false, short_line_seen = false, partial = false;
  for (;;) {
    const char *piece_begin = at;
    if (!next_piece(at, piece)) return false;
    // A piece that ends inside a line is followed by the rest of it: a line break alone there
    // ends that line, and is no blank line.
    const bool after_partial = partial;
    partial = piece.n == kPiece && piece.p[piece.n - 1] != '\n';
    if (part == Part::Unknown && std::memchr(piece.p, ':', piece.n) != nullptr)
      part = Part::Header;
    const Span line = line_of(piece, false);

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
      if (line.n != kEndLength + block.label.n + kDashesLength ||
          std::memcmp(line.p + kEndLength, block.label.p, block.label.n) != 0 ||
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

// Reads a block's body as OpenSSL's Base64 decoder does: spaces, tabs, CRs and line breaks are
// passed over, a "-" ends the body, "=" may only close it (at most two, nothing after them but
// those), and any other byte fails. Copies the alphabet characters to chars when it is not null.
// Returns false for a malformed body, else sets the counts of alphabet and "=" characters.
bool read_body(const Block &block, char *chars, std::size_t &count, std::size_t &pads) {
  count = pads = 0;
  const char *at = block.data_begin;
  Span piece;
  while (at < block.data_end && next_piece(at, piece)) {
    const Span line = line_of(piece, false);
    // Each line as the decoder sees it: its characters, then its line break.
    for (std::size_t i = 0; i <= line.n; ++i) {
      const char c = i < line.n ? line.p[i] : '\n';
      if (c == '-') return (count + pads) % 4 == 0;
      if (c == '=') {
        if (++pads > 2) return false;
      } else if (base64::in_alphabet(c)) {
        if (pads > 0) return false;
        if (chars != nullptr) chars[count] = c;
        ++count;
      } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        return false;
      }
    }
  }
  return (count + pads) % 4 == 0;
}

}  // namespace

int read_pem(const char *text, std::initializer_list<const char *> labels, PemDer &out) {
  const char *at = text;
  Block block;
  for (;;) {
    if (!next_block(at, block)) return -1;
    std::size_t count = 0, pads = 0;
    // Every block is decoded before its label is looked at, as OpenSSL's reader does; a body of
    // no bytes fails there too (its allocation of the empty DER fails).
    if (!read_body(block, nullptr, count, pads) || count == 0) return -1;
    int index = 0;
    for (const char *label : labels) {
      if (block.label.n == std::strlen(label) &&
          std::memcmp(block.label.p, label, block.label.n) == 0) {
        if (block.has_header) return -1;  // legacy encryption, or headers of any kind
        const std::size_t length = base64::decoded_count(count);
        if (length > static_cast<std::size_t>(LONG_MAX)) return -1;  // beyond what d2i takes
        const Buffer chars(count + 1);
        if (!chars) return -1;
        read_body(block, chars.chars(), count, pads);
        out.der = Buffer(length + 1);
        if (!out.der) return -1;
        out.length = base64::decode(out.der.get(), chars.chars(), count);
        return index;
      }
      ++index;
    }
  }
}

}  // namespace kwrsa
