// SPDX-License-Identifier: Apache-2.0
// Text that Windows saves in a Unicode encoding with a byte-order mark before it: Windows
// PowerShell's > writes UTF-16LE so. kwrsa reads a key file and Base64 text as ASCII, and
// encodes a text as the bytes it is given, so that such a file is refused by the library, or
// would be encoded with its mark; it is told by that mark, with how to save it otherwise.
#ifndef KWRSA_TOOLS_BYTE_ORDER_MARK_H
#define KWRSA_TOOLS_BYTE_ORDER_MARK_H

#include <string>

struct ByteOrderMark {
  const char *bytes;     // the mark, as hex digits: "FF FE"
  const char *encoding;  // "UTF-16LE"
  const char *made_by;   // what is known to write it so, or ""
  bool utf8;             // UTF-8's mark, before ASCII text: the library's PEM reader passes it
};

// The mark that text begins with, or nullptr.
const ByteOrderMark *byte_order_mark(const std::string &text);

// "WHAT is UTF-16LE text (it begins with the byte-order mark FF FE, ...), and HOW_READ:
// OTHER_WAYsave it as ASCII (...) or as UTF-8 without the mark (...)", in the words of
// PowerShell, which writes such files.
std::string byte_order_mark_problem(const ByteOrderMark &mark, const std::string &what,
                                    const std::string &how_read,
                                    const std::string &other_way = "");

#endif
