// SPDX-License-Identifier: Apache-2.0
#include "base64_line.h"

#include "base64/base64.h"
#include "byte_order_mark.h"

#include <cstdio>

namespace {

// Finds why the library would read some Base64 input only in part, and words the reason. A
// byte-order mark is looked for first; then one final line break is set aside, and the alphabet
// characters and up to two "=" are counted. Where that count stops short of the end, the character
// there selects the message. An empty result means no problem, which empty input gives too.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string base64_line_problem(const std::string &input) {
  if (const ByteOrderMark *mark = byte_order_mark(input))
    return byte_order_mark_problem(*mark, "the input", "Base64 is read as ASCII");
  std::size_t end = input.size();
  if (end >= 2 && input.compare(end - 2, 2, "\r\n") == 0)
    end -= 2;
  else if (end >= 1 && input[end - 1] == '\n')
    end -= 1;
  // The library's own alphabet, then its "=" padding.
  std::size_t run = 0;
  while (run < end && kwrsa::base64::value_of(input[run]) != kwrsa::base64::DecodeTable::outside)
    ++run;
  // After this, run counts the alphabet characters and at adds the padding: "QUI=" gives run 3 and
  // at 4. A third "=" stops the scan and is told as a stray byte.
  std::size_t at = run;
  while (at < end && at < run + 2 && input[at] == '=') ++at;
  if (at == end && run % 4 == 1)
    return "the input is not Base64: its final group is one character (its character " +
           std::to_string(run) + "), which holds no whole byte; the library drops such a "
           "character, so it would read the text otherwise";
  // "QQ=" fails with at 3, and "QUJD=" with at 5, since a full group takes no padding.
  if (at == end && at > run && at % 4 != 0)
    return "the input is not Base64: its \"=\" padding does not fill its final group to four "
           "characters";
  if (at == end) return "";
  const std::string where = std::to_string(at) + " characters";
  if (at == 0 && is_space(input[0]))
    return "the input has white space before its Base64 text, where the library reads no "
           "further; remove it";
  if (is_space(input[at]))
    return "the input is not one line of Base64: it has a line break or a space after its first " +
           where + ", where the library reads no further; join its lines into one line";
  char byte[8];
  // The cast keeps a byte above 0x7F from being sign-extended into more than two digits.
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(input[at]));
  return "the input is not Base64: after its first " + where + " comes the byte " + byte +
         ", where the library reads no further";
}
