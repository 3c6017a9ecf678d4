// SPDX-License-Identifier: Apache-2.0
#include "demo_keys.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace {

// Lets unique_ptr free the OpenSSL object on every return from make_key_pair.
struct FreeKey {
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct FreeBio {
  void operator()(BIO *p) const { BIO_free(p); }
};

std::string text_of(BIO *bio) {
  char *data = nullptr;
  // data points into the BIO's own memory, so the text is copied out before the BIO is freed.
  const long length = BIO_get_mem_data(bio, &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

bool make_key_pair(int bits, KeyPair &pair) {
  const std::unique_ptr<EVP_PKEY, FreeKey> key(EVP_RSA_gen(static_cast<unsigned>(bits)));
  const std::unique_ptr<BIO, FreeBio> priv(BIO_new(BIO_s_mem()));
  const std::unique_ptr<BIO, FreeBio> pub(BIO_new(BIO_s_mem()));
  // The null cipher leaves the private key unencrypted. pair is filled only after both writes
  // succeed, so a failure leaves it as it was.
  if (!key || !priv || !pub ||
      !PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_PUBKEY(pub.get(), key.get()))
    return false;
  pair.private_pem = text_of(priv.get());
  pair.public_pem = text_of(pub.get());
  pair.bits = EVP_PKEY_get_bits(key.get());
  return true;
}
