// SPDX-License-Identifier: Apache-2.0
#include "frame/key_reader.h"

#include "base64/constant_time.h"
#include "frame/pem_reader.h"

namespace kwrsa {
namespace {

Owned<RSA> rsa_from_pkcs8(const unsigned char *der, long length) {
  const Owned<PKCS8_PRIV_KEY_INFO> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &der, length));
  if (!info) return nullptr;
  const ASN1_OBJECT *algorithm = nullptr;
  const unsigned char *inner = nullptr;
  int inner_length = 0;
  if (!PKCS8_pkey_get0(&algorithm, &inner, &inner_length, nullptr, info.get()) ||
      OBJ_obj2nid(algorithm) != NID_rsaEncryption)
    return nullptr;
  return Owned<RSA>(d2i_RSAPrivateKey(nullptr, &inner, inner_length));
}

}  // namespace

const char *const kPrivateKeyLabels[3] = {PEM_STRING_RSA, PEM_STRING_PKCS8INF, PEM_STRING_PKCS8};
const char *const kPublicKeyLabels[2] = {PEM_STRING_PUBLIC, PEM_STRING_RSA_PUBLIC};

int find_private_key_block(const char *pem, PemDer &block) {
  return read_pem(pem, {kPrivateKeyLabels[0], kPrivateKeyLabels[1], kPrivateKeyLabels[2]},
                  PemText::Secret, block);
}

int find_public_key_block(const char *pem, PemDer &block) {
  return read_pem(pem, {kPublicKeyLabels[0], kPublicKeyLabels[1]}, PemText::Public, block);
}

// The decoders below are called directly, not through a pointer: a call through a function
// pointer is instrumented by UndefinedBehaviorSanitizer with a check whose runtime only a C++
// host links, and the sanitized library must load into a C host too.
Owned<RSA> read_private_key(const char *pem) {
  PemDer block;
  const int form = find_private_key_block(pem, block);
  // From here the DER is OpenSSL's to parse; what its parser does with it is OpenSSL's own (its
  // private-key operation is constant-time and blinded), outside what the library can hold to
  // constant flow.
  ct::declassify(block.der.get(), block.length);
  const unsigned char *der = nullptr;
  switch (form) {
    case kPkcs1Private:
      der = block.der.get();
      return Owned<RSA>(d2i_RSAPrivateKey(nullptr, &der, static_cast<long>(block.length)));
    case kPkcs8Private:
      return rsa_from_pkcs8(block.der.get(), static_cast<long>(block.length));
    default:  // encrypted PKCS #8 needs a password, which the library never has
      return nullptr;
  }
}

Owned<RSA> read_public_key(const char *pem) {
  PemDer block;
  const unsigned char *der = nullptr;
  switch (find_public_key_block(pem, block)) {
    case kSubjectPublicKeyInfo: {
      der = block.der.get();
      Owned<RSA> key(d2i_RSA_PUBKEY(nullptr, &der, static_cast<long>(block.length)));
      // A key whose algorithm restricts it to another scheme (RSASSA-PSS) is refused, as the
      // private-key reader refuses every algorithm but rsaEncryption.
      if (key && RSA_test_flags(key.get(), RSA_FLAG_TYPE_MASK) != RSA_FLAG_TYPE_RSA) return nullptr;
      return key;
    }
    case kPkcs1Public:
      der = block.der.get();
      return Owned<RSA>(d2i_RSAPublicKey(nullptr, &der, static_cast<long>(block.length)));
    default:
      return nullptr;
  }
}

// The exponent is public, inside a private key's DER too (RSAPrivateKey holds the public key's
// two numbers before the private ones): branching on it tells nothing of the private key.
bool public_exponent_taken(const RSA *key) {
  const BIGNUM *e = RSA_get0_e(key);
  // Of over 16 bits, so at least 2^16, and odd, so not 2^16 itself.
  return e != nullptr && BN_is_odd(e) && BN_num_bits(e) > 16;
}

}  // namespace kwrsa
