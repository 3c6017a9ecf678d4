// SPDX-License-Identifier: Apache-2.0
// The Base64 text that kwrsa decode takes: one line, with its "=" padding or without it, as the
// counterparts of examples/peers take it. The library reads a text's leading run of Base64
// characters and no further, so a text broken over lines, or with a space in it, gives it only
// its first piece; and of a final group of one character, which holds no whole byte, it reads
// nothing. kwrsa holds the whole input, and tells instead.
#ifndef KWRSA_TOOLS_BASE64_LINE_H
#define KWRSA_TOOLS_BASE64_LINE_H

#include <string>

// "" where input is one line of Base64 characters whose final group is not one character alone,
// then no "=" or those that fill that group to four, and one line break (LF or CRLF) after it
// or none; else why the library would read it otherwise (a byte-order mark before it first).
std::string base64_line_problem(const std::string &input);

#endif
