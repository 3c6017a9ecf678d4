// SPDX-License-Identifier: Apache-2.0
#include "byte_order_mark.h"

#include <cstring>

namespace {

// Recognises text by its opening bytes and words the advice on saving it otherwise. The lookup
// returns a pointer into a constant table, so callers neither free it nor outlive it, and the
// first matching row wins.
struct Known {
  const char *mark;
  std::size_t size;
  ByteOrderMark told;
};

// UTF-32LE's mark begins with UTF-16LE's, and is looked for first.
const Known kMarks[] = {
    {"\xEF\xBB\xBF", 3, {"EF BB BF", "UTF-8", "", true}},
    {"\xFF\xFE\0\0", 4, {"FF FE 00 00", "UTF-32LE", "", false}},
    {"\xFF\xFE", 2, {"FF FE", "UTF-16LE", ", as Windows PowerShell's > writes it", false}},
    {"\xFE\xFF", 2, {"FE FF", "UTF-16BE", "", false}},
    {"\0\0\xFE\xFF", 4, {"00 00 FE FF", "UTF-32BE", "", false}},
};

}  // namespace

const ByteOrderMark *byte_order_mark(const std::string &text) {
  // The size test keeps short text from being read past its end: the two bytes FF FE skip the
  // four-byte row and match UTF-16LE. Sizes are stored because some marks hold zero bytes.
  for (const Known &known : kMarks)
    if (text.size() >= known.size && std::memcmp(text.data(), known.mark, known.size) == 0)
      return &known.told;
  return nullptr;
}

std::string byte_order_mark_problem(const ByteOrderMark &mark, const std::string &what,
                                    const std::string &how_read,
                                    const std::string &other_way) {
  // other_way runs straight into "save it", so it must end with its own space or separator.
  return what + " is " + mark.encoding + " text (it begins with the byte-order mark " +
         mark.bytes + mark.made_by + "), and " + how_read + ": " + other_way +
         "save it as ASCII (Windows PowerShell: Out-File -Encoding ascii) or as UTF-8 without "
         "the mark (PowerShell 7's > and Out-File, by default)";
}
