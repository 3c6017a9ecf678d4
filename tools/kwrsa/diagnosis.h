// SPDX-License-Identifier: Apache-2.0
// Why a call of the library failed, in the user's terms. Looked for only after the library
// has given -1, with the library's own key readers and OpenSSL, so that the diagnosis can never
// change a result.
#ifndef KWRSA_TOOLS_DIAGNOSIS_H
#define KWRSA_TOOLS_DIAGNOSIS_H

#include <string>

// The cause of a failed encode of text with the key text of key_file.
std::string why_encode_failed(const std::string &key_file, const std::string &key,
                              const std::string &text, bool no_padding);

// The cause of a failed decode of base64 with the key text of key_file.
std::string why_decode_failed(const std::string &key_file, const std::string &key,
                              const std::string &base64, bool no_padding);

#endif
