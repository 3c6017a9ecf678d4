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

// The decoders below are called directly, not through a pointer: a call through a function
// pointer is instrumented by UndefinedBehaviorSanitizer with a check whose runtime only a C++
// host links, and the sanitized library must load into a C host too.
Owned<RSA> read_private_key(const char *pem) {
  enum { kPkcs1, kPkcs8, kEncryptedPkcs8 };
  PemDer block;
  const int form = read_pem(pem, {PEM_STRING_RSA, PEM_STRING_PKCS8INF, PEM_STRING_PKCS8},
                           PemText::Secret, block);
  // From here the DER is OpenSSL's to parse; what its parser does with it is OpenSSL's own (its
  // private-key operation is constant-time and blinded), outside what the library can hold to
  // constant flow.
  ct::declassify(block.der.get(), block.length);
  const unsigned char *der = nullptr;
  switch (form) {
    case kPkcs1:
      der = block.der.get();
      return Owned<RSA>(d2i_RSAPrivateKey(nullptr, &der, static_cast<long>(block.length)));
    case kPkcs8:
      return rsa_from_pkcs8(block.der.get(), static_cast<long>(block.length));
    default:  // encrypted PKCS #8 needs a password, which the library never has
      return nullptr;
  }
}

Owned<RSA> read_public_key(const char *pem) {
  enum { kSubjectPublicKeyInfo, kPkcs1 };
  PemDer block;
  const unsigned char *der = nullptr;
  switch (read_pem(pem, {PEM_STRING_PUBLIC, PEM_STRING_RSA_PUBLIC}, PemText::Public, block)) {
    case kSubjectPublicKeyInfo: {
      der = block.der.get();
      Owned<RSA> key(d2i_RSA_PUBKEY(nullptr, &der, static_cast<long>(block.length)));
      // A key whose algorithm restricts it to another scheme (RSASSA-PSS) is refused, as the
      // private-key reader refuses every algorithm but rsaEncryption.
      if (key && RSA_test_flags(key.get(), RSA_FLAG_TYPE_MASK) != RSA_FLAG_TYPE_RSA) return nullptr;
      return key;
    }
    case kPkcs1:
      der = block.der.get();
      return Owned<RSA>(d2i_RSAPublicKey(nullptr, &der, static_cast<long>(block.length)));
    default:
      return nullptr;
  }
}

}  // namespace kwrsa
