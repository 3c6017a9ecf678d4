// SPDX-License-Identifier: Apache-2.0
#include "test_keys.h"

#include <cstdlib>
#include <cstdio>

namespace kwrsa::test {
namespace {
#include "test_keys.inc"
}  // namespace

// Gives the tests the keys and openssl outputs that test_keys.inc defines inside the unnamed
// namespace, where no other file can name them. The two tables are reached through functions, the
// single PEM and base64 texts through the constants below. test_key looks for the exact bit size
// and aborts the program when the table has none, so a caller can use the returned reference
// unchecked, until the program ends.
const TestKey &test_key(int bits) {
  for (const TestKey &key : kTestKeys)
    if (key.bits == bits) return key;
  std::fprintf(stderr, "no test key of %d bits\n", bits);
  std::abort();
}

const std::vector<ReferenceBlock> &reference_blocks() {
  // Filled from the table on the first call and then kept, so callers share one vector, and
  // iterators taken from separate calls belong together.
  static const std::vector<ReferenceBlock> blocks(std::begin(kReferenceBlocks),
                                                  std::end(kReferenceBlocks));
  return blocks;
}

// A const at namespace scope is private to its file by default; the extern declarations in
// test_keys.h are what let other files link to these.
const char *const kOtherPrivate = kOtherPem;
const char *const kOtherPublic = kOtherPubPem;
const char *const kEcPrivatePkcs8 = kEcPem;
const char *const kEcPrivateLegacy = kEcLegacyPem;
const char *const kEcPublic = kEcPubPem;
const char *const kEd25519Private = kEd25519Pem;
const char *const kEd25519Public = kEd25519PubPem;
const char *const kRsaPssPrivate = kRsaPssPem;
const char *const kRsaPssPublic = kRsaPssPubPem;
const char *const kEncryptedPkcs8 = kEncryptedP8Pem;
const char *const kEncryptedLegacy = kEncryptedLegacyPem;
const char *const kForeignModulusPrivate = kForeignModulusPem;
const char *const kLargeExponentPrivate = kLargeExponentPem;
const char *const kLargeExponentPublic = kLargeExponentPubPem;
const char *const kLargeExponentHello = kLargeExponentHelloBase64;
const char *const kExponentPastModulusPrivate = kExponentPastModulusPem;
const char *const kExponentPastModulusPublic = kExponentPastModulusPubPem;
const char *const kModulusTooLargePrivate = kModulusTooLargePem;
const char *const kModulusTooLargePublic = kModulusTooLargePubPem;
const char *const kModulusTooLargeHello = kModulusTooLargeHelloBase64;
const char *const kLeadingZerosBlock2048 = kLeadingZerosBlock2048Base64;
const char *const kExponent3Private = kExponent3Pem;
const char *const kExponent3Public = kExponent3PubPem;
const char *const kExponent65535Private = kExponent65535Pem;
const char *const kExponent65535Public = kExponent65535PubPem;
const char *const kExponentEvenPrivate = kExponentEvenPem;
const char *const kExponentEvenPublic = kExponentEvenPubPem;
const char *const kExponentZeroPrivate = kExponentZeroPem;
const char *const kExponentZeroPublic = kExponentZeroPubPem;
const char *const kExponent65535Hello = kExponent65535HelloBase64;
const char *const kForgedExponent3 = kForgedExponent3Base64;

}  // namespace kwrsa::test
