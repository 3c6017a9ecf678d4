// SPDX-License-Identifier: Apache-2.0
#include "frame/key_reader.h"

#include <cstring>
#include <initializer_list>

namespace kwrsa {
namespace {

// OpenSSL's own callback would read a passphrase from the terminal; a host must never block.
int refuse_password(char *, int, int, void *) { return -1; }

// One PEM block as OpenSSL's reader hands it over. With PEM_FLAG_SECURE the reader's own
// intermediate buffers are cleansed; the DER it returns is cleansed here.
struct PemBlock {
  char *label = nullptr;
  char *header = nullptr;
  unsigned char *der = nullptr;
  long length = 0;

  PemBlock() = default;
  PemBlock(const PemBlock &) = delete;
  PemBlock &operator=(const PemBlock &) = delete;
  ~PemBlock() { clear(); }

  void clear() {
    OPENSSL_secure_free(label);
    OPENSSL_secure_free(header);
    OPENSSL_secure_clear_free(der, static_cast<std::size_t>(length));
    label = header = nullptr;
    der = nullptr;
    length = 0;
  }
};

// Reads blocks of the text until one carries one of the labels, as OpenSSL's typed readers do,
// and takes off any legacy encryption with the refusing callback, which fails for an encrypted
// block. Returns the index of the label found, or -1.
int read_block(const char *pem, std::initializer_list<const char *> labels, unsigned flags,
               PemBlock &block) {
  const Owned<BIO> source(BIO_new_mem_buf(pem, -1));
  if (!source) return -1;
  for (;;) {
    block.clear();
    if (!PEM_read_bio_ex(source.get(), &block.label, &block.header, &block.der, &block.length,
                         flags))
      return -1;
    int index = 0;
    for (const char *label : labels) {
      if (std::strcmp(block.label, label) == 0) {
        EVP_CIPHER_INFO cipher;
        if (!PEM_get_EVP_CIPHER_INFO(block.header, &cipher) ||
            !PEM_do_header(&cipher, block.der, &block.length, refuse_password, nullptr))
          return -1;
        return index;
      }
      ++index;
    }
  }
}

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
  PemBlock block;
  const unsigned flags = PEM_FLAG_SECURE | PEM_FLAG_EAY_COMPATIBLE;
  const unsigned char *der = nullptr;
  switch (read_block(pem, {PEM_STRING_RSA, PEM_STRING_PKCS8INF, PEM_STRING_PKCS8}, flags, block)) {
    case kPkcs1:
      der = block.der;
      return Owned<RSA>(d2i_RSAPrivateKey(nullptr, &der, block.length));
    case kPkcs8:
      return rsa_from_pkcs8(block.der, block.length);
    default:  // encrypted PKCS #8 needs a password, which the library never has
      return nullptr;
  }
}

Owned<RSA> read_public_key(const char *pem) {
  enum { kSubjectPublicKeyInfo, kPkcs1 };
  PemBlock block;
  const unsigned char *der = nullptr;
  switch (read_block(pem, {PEM_STRING_PUBLIC, PEM_STRING_RSA_PUBLIC}, PEM_FLAG_EAY_COMPATIBLE,
                     block)) {
    case kSubjectPublicKeyInfo: {
      der = block.der;
      Owned<RSA> key(d2i_RSA_PUBKEY(nullptr, &der, block.length));
      // A key whose algorithm restricts it to another scheme (RSASSA-PSS) is refused, as the
      // private-key reader refuses every algorithm but rsaEncryption.
      if (key && RSA_test_flags(key.get(), RSA_FLAG_TYPE_MASK) != RSA_FLAG_TYPE_RSA) return nullptr;
      return key;
    }
    case kPkcs1:
      der = block.der;
      return Owned<RSA>(d2i_RSAPublicKey(nullptr, &der, block.length));
    default:
      return nullptr;
  }
}

}  // namespace kwrsa
