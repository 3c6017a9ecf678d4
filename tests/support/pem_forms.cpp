// SPDX-License-Identifier: Apache-2.0
#include "support/pem_forms.h"

#include <iterator>

namespace kwrsa::test {
namespace {

// Splits at each '\n' and drops it, so "a\nb\n" and "a\nb" both give two lines. A '\r' would stay
// on its line.
std::vector<std::string> lines_of(const std::string &pem) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < pem.size();) {
    const std::size_t end = pem.find('\n', at);
    // Without a final '\n', end is npos and the oversized count is cut to what remains of the
    // text.
    lines.push_back(pem.substr(at, end - at));
    at = end == std::string::npos ? pem.size() : end + 1;
  }
  return lines;
}

// The end is written after the last line too, so a text without a final line end gains one.
std::string joined(const std::vector<std::string> &lines, const std::string &end = "\n") {
  std::string text;
  for (const std::string &line : lines) text += line + end;
  return text;
}

// Each line between the BEGIN and END lines changed by the function.
template <typename F>
std::string each_body_line(const std::string &pem, F change) {
  std::vector<std::string> lines = lines_of(pem);
  // The first and last lines are taken to be the BEGIN and END lines. Writing i + 1 < size, not i
  // < size - 1, keeps an empty list from wrapping around.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) lines[i] = change(lines[i]);
  return joined(lines);
}

// The body written again with lines of the given width.
std::string rewrapped(const std::string &pem, std::size_t width) {
  // Needs at least one line, because front() and back() are used below.
  const std::vector<std::string> lines = lines_of(pem);
  std::string body;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) body += lines[i];
  std::vector<std::string> out{lines.front()};
  // The last piece may be shorter: a body of 150 characters at width 40 gives 40, 40, 40 and 30. A
  // width beyond the body's length leaves a single line.
  for (std::size_t at = 0; at < body.size(); at += width) out.push_back(body.substr(at, width));
  out.push_back(lines.back());
  return joined(out);
}

// The body's DER changed by the function, written again in lines of 64.
template <typename F>
std::string with_der(const std::string &pem, F change) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::vector<std::string> lines = lines_of(pem);
  std::string der;
  unsigned bits = 0, n = 0;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    for (char c : lines[i]) {
      const std::size_t v = kAlphabet.find(c);
      if (v == std::string::npos) continue;
      bits = (bits << 6) | static_cast<unsigned>(v);
      if ((n += 6) >= 8) der += static_cast<char>((bits >> (n -= 8)) & 0xFF);
    }
  }
  der = change(der);
  std::string body;
  for (std::size_t i = 0; i < der.size(); i += 3) {
    const std::size_t left = der.size() - i;
    unsigned v = static_cast<unsigned char>(der[i]) << 16;
    if (left > 1) v |= static_cast<unsigned char>(der[i + 1]) << 8;
    if (left > 2) v |= static_cast<unsigned char>(der[i + 2]);
    body += kAlphabet[v >> 18];
    body += kAlphabet[(v >> 12) & 63];
    body += left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    body += left > 2 ? kAlphabet[v & 63] : '=';
  }
  return rewrapped(lines.front() + "\n" + body + "\n" + lines.back() + "\n", 64);
}

// The outer SEQUENCE in BER's indefinite length (0x80, then end-of-contents: two zero bytes);
// cut: the last byte of that end cut off, so that only the zero after the block would end it.
std::string indefinite_length(const std::string &der, bool cut) {
  const std::size_t header = 2 + ((der[1] & 0x80) ? (der[1] & 0x7F) : 0);
  return std::string("\x30\x80", 2) + der.substr(header) + std::string(cut ? 1 : 2, '\0');
}

const Form kForms[] = {
    {"as_written", [](const std::string &p) { return p; }, true},
    {"trailing_spaces", [](const std::string &p) { return joined(lines_of(p), "   \n"); }, true},
    {"trailing_tabs", [](const std::string &p) { return joined(lines_of(p), "\t\n"); }, true},
    {"crlf", [](const std::string &p) { return joined(lines_of(p), "\r\n"); }, true},
    {"no_final_line_end", [](const std::string &p) { return p.substr(0, p.size() - 1); }, true},
    // As "openssl pkcs12" writes a key out.
    {"text_before",
     [](const std::string &p) {
       return "Bag Attributes\n    localKeyID: 01 02 03 04\nKey Attributes: <No Attributes>\n" + p;
     },
     true},
    {"after_another_block",
     [](const std::string &p) {
       return "-----BEGIN CERTIFICATE-----\nTUlJQg==\n-----END CERTIFICATE-----\n" + p;
     },
     true},
    {"text_after", [](const std::string &p) { return p + "trailing notes\n" + p; }, true},
    {"byte_order_mark", [](const std::string &p) { return "\xEF\xBB\xBF" + p; }, true},
    {"lines_of_76", [](const std::string &p) { return rewrapped(p, 76); }, true},
    {"lines_of_40", [](const std::string &p) { return rewrapped(p, 40); }, true},
    {"one_long_line", [](const std::string &p) { return rewrapped(p, 100000); }, true},
    {"indented_body",
     [](const std::string &p) { return each_body_line(p, [](const std::string &l) { return "  " + l; }); },
     true},
    // Forms the reader does not take.
    {"cr_line_ends", [](const std::string &p) { return joined(lines_of(p), "\r"); }, false},
    {"blank_line_in_body",
     [](const std::string &p) {
       std::vector<std::string> lines = lines_of(p);
       lines.insert(lines.begin() + 3, "");
       return joined(lines);
     },
     false},
    {"header_line",
     [](const std::string &p) {
       std::vector<std::string> lines = lines_of(p);
       lines.insert(lines.begin() + 1, {"Comment: written by hand", ""});
       return joined(lines);
     },
     false},
    // BER's indefinite length, whole (OpenSSL's DER reader takes it) and with its last byte cut
    // off: the reader is handed the block's bytes and not one more.
    {"ber_indefinite_length",
     [](const std::string &p) { return with_der(p, [](const std::string &d) { return indefinite_length(d, false); }); },
     true},
    {"ber_indefinite_length_cut",
     [](const std::string &p) { return with_der(p, [](const std::string &d) { return indefinite_length(d, true); }); },
     false},
};

}  // namespace

const std::vector<Form> &pem_forms() {
  // Copied from the table on the first call; the reference stays valid until the program's static
  // objects are destroyed.
  static const std::vector<Form> forms(std::begin(kForms), std::end(kForms));
  return forms;
}

}  // namespace kwrsa::test
