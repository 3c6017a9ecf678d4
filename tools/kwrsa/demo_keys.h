// SPDX-License-Identifier: Apache-2.0
// A fresh RSA key pair as PEM texts, for the demo.
#ifndef KWRSA_TOOLS_DEMO_KEYS_H
#define KWRSA_TOOLS_DEMO_KEYS_H

#include "cleansed.h"

#include <string>

struct KeyPair {
  KeyPair() = default;
  ~KeyPair() { cleanse(private_pem); }
  KeyPair(const KeyPair &) = delete;
  KeyPair &operator=(const KeyPair &) = delete;
  std::string private_pem;  // PKCS #8 "PRIVATE KEY"
  std::string public_pem;   // "PUBLIC KEY"
  int bits = 0;             // the modulus's size as made: OpenSSL makes an odd size one bit less
};

// Makes a key pair of the given size in memory; false when OpenSSL cannot.
bool make_key_pair(int bits, KeyPair &pair);

#endif
