// SPDX-License-Identifier: Apache-2.0
// Reading RSA keys from the caller's PEM text, straight to the RSA type's own DER decoders.
#ifndef KWRSA_FRAME_KEY_READER_H
#define KWRSA_FRAME_KEY_READER_H

#include "frame/owned.h"

namespace kwrsa {

// An unencrypted "RSA PRIVATE KEY" (PKCS #1) or "PRIVATE KEY" (PKCS #8 with an rsaEncryption
// key); anything else, an encrypted key among them, gives null.
Owned<RSA> read_private_key(const char *pem);

// A "PUBLIC KEY" (SubjectPublicKeyInfo of an RSA key) or "RSA PUBLIC KEY" (PKCS #1); anything
// else gives null.
Owned<RSA> read_public_key(const char *pem);

}  // namespace kwrsa

#endif
