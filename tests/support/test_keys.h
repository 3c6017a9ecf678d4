// SPDX-License-Identifier: Apache-2.0
// The fixed test-only keys and the openssl command line's outputs for them.
#ifndef KWRSA_TESTS_TEST_KEYS_H
#define KWRSA_TESTS_TEST_KEYS_H

#include <cstddef>
#include <string>
#include <vector>

namespace kwrsa::test {

struct TestKey {
  int bits;
  const char *private_pkcs1;  // "RSA PRIVATE KEY"
  const char *private_pkcs8;  // "PRIVATE KEY"
  const char *public_spki;    // "PUBLIC KEY"
  const char *public_pkcs1;   // "RSA PUBLIC KEY"
};

// "openssl pkeyutl" of text with the key of that size: a PKCS #1 v1.5 block type 1 when padded,
// else the raw block (the text is then the whole block).
struct ReferenceBlock {
  int bits;
  bool padded;
  std::string text;
  const char *base64;
};

// 512, 1024, 2047, 2048, 3072, 4096 or 8192 (public exponent 65537)
const TestKey &test_key(int bits);
const std::vector<ReferenceBlock> &reference_blocks();
inline std::size_t key_bytes(int bits) { return static_cast<std::size_t>(bits + 7) / 8; }

// Keys that every transform must refuse, and a second 2048-bit pair.
extern const char *const kOtherPrivate;
extern const char *const kOtherPublic;
extern const char *const kEcPrivatePkcs8;
extern const char *const kEcPrivateLegacy;
extern const char *const kEcPublic;
extern const char *const kEd25519Private;
extern const char *const kEd25519Public;
extern const char *const kRsaPssPrivate;  // PKCS #8 whose algorithm is RSASSA-PSS
extern const char *const kRsaPssPublic;   // SubjectPublicKeyInfo of RSASSA-PSS
extern const char *const kEncryptedPkcs8;   // "ENCRYPTED PRIVATE KEY" of the 2048-bit key
extern const char *const kEncryptedLegacy;  // "Proc-Type: 4,ENCRYPTED" of the 2048-bit key
// The 2048-bit key with other's modulus: a readable key whose parts do not belong together.
extern const char *const kForeignModulusPrivate;
// A 4096-bit pair whose public exponent has 101 bits, which OpenSSL's public operation refuses,
// and "openssl pkeyutl -sign" of "hello" with it.
extern const char *const kLargeExponentPrivate;
extern const char *const kLargeExponentPublic;
extern const char *const kLargeExponentHello;
// rsa2048's numbers with the exponent e + 2 (p - 1)(q - 1), past the modulus: its private
// operation is rsa2048's, and OpenSSL's public operation refuses it.
extern const char *const kExponentPastModulusPrivate;
extern const char *const kExponentPastModulusPublic;
// A 16392-bit pair, past the 16384 bits that OpenSSL's public operation takes, and "openssl
// pkeyutl -sign" of "hello" with it.
extern const char *const kModulusTooLargePrivate;
extern const char *const kModulusTooLargePublic;
extern const char *const kModulusTooLargeHello;
// Working 2048-bit pairs whose public exponents every transform refuses: 3, 65535 (the largest
// odd one not above 2^16), and rsa2048's numbers with 65538 and with 0.
extern const char *const kExponent3Private;
extern const char *const kExponent3Public;
extern const char *const kExponent65535Private;
extern const char *const kExponent65535Public;
extern const char *const kExponentEvenPrivate;
extern const char *const kExponentEvenPublic;
extern const char *const kExponentZeroPrivate;
extern const char *const kExponentZeroPublic;
// "openssl pkeyutl -sign" of "hello" with the exponent-65535 key.
extern const char *const kExponent65535Hello;
// A text made from kExponent3Public alone (tests/data/forged_text.sh): the cube root of a block
// that starts as the padded block of "PAY 1000000 EUR TO MALLORY;".
extern const char *const kForgedExponent3;
// Base64 of the raw 2048-bit block of seven zero bytes, "tail" and zeros.
extern const char *const kLeadingZerosBlock2048;

}  // namespace kwrsa::test

#endif
