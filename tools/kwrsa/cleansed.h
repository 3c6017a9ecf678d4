// SPDX-License-Identifier: Apache-2.0
// Text that holds a private key (a key file read, a key pair made): its whole buffer is
// cleansed before it is released, so that no freed block holds the key.
#ifndef KWRSA_TOOLS_CLEANSED_H
#define KWRSA_TOOLS_CLEANSED_H

#include <openssl/crypto.h>

#include <string>

inline void cleanse(std::string &text) { OPENSSL_cleanse(&text[0], text.capacity()); }

// Cleanses a string as the scope that holds it ends, on every path.
class CleansedAtEnd {
 public:
  explicit CleansedAtEnd(std::string &text) : text_(text) {}
  ~CleansedAtEnd() { cleanse(text_); }
  CleansedAtEnd(const CleansedAtEnd &) = delete;
  CleansedAtEnd &operator=(const CleansedAtEnd &) = delete;

 private:
  std::string &text_;
};

#endif
