// SPDX-License-Identifier: Apache-2.0
// Reading RSA keys from the caller's PEM text, straight to the RSA type's own DER decoders.
#ifndef KWRSA_FRAME_KEY_READER_H
#define KWRSA_FRAME_KEY_READER_H

#include "frame/owned.h"
#include "frame/pem_reader.h"

namespace kwrsa {

// The blocks the readers look for, as read_pem finds them (the first block of the text whose
// label is one of these): the index of the form found, or -1.
enum PrivateForm { kPkcs1Private, kPkcs8Private, kEncryptedPkcs8Private };
enum PublicForm { kSubjectPublicKeyInfo, kPkcs1Public };
int find_private_key_block(const char *pem, PemDer &block);
int find_public_key_block(const char *pem, PemDer &block);
// The label of each form, in the order above.
extern const char *const kPrivateKeyLabels[3];
extern const char *const kPublicKeyLabels[2];

// An unencrypted "RSA PRIVATE KEY" (PKCS #1) or "PRIVATE KEY" (PKCS #8 with an rsaEncryption
// key); anything else, an encrypted key among them, gives null.
Owned<RSA> read_private_key(const char *pem);

// A "PUBLIC KEY" (SubjectPublicKeyInfo of an RSA key) or "RSA PUBLIC KEY" (PKCS #1); anything
// else gives null.
Owned<RSA> read_public_key(const char *pem);

// Whether the library takes a key read above, by its public exponent: an odd one above 2^16
// (65537 the smallest). With a smaller one a text can be made from the public key alone (with 3,
// the integer cube root of a block that starts as a padded one is such a text), and no RSA key
// has an even one. Every transform asks it of its key before any other work.
bool public_exponent_taken(const RSA *key);

}  // namespace kwrsa

#endif
