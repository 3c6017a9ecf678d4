// SPDX-License-Identifier: Apache-2.0
#include "bench_keys.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace kwrsa::bench {
namespace {

std::string text_of(BIO *bio) {
  char *data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

BenchKey make(int bits) {
  BenchKey key;
  key.bits = bits;
  EVP_PKEY *pkey = EVP_RSA_gen(static_cast<unsigned>(bits));
  BIO *priv = BIO_new(BIO_s_mem());
  BIO *pub = BIO_new(BIO_s_mem());
  if (pkey == nullptr || priv == nullptr || pub == nullptr ||
      !PEM_write_bio_PrivateKey_traditional(priv, pkey, nullptr, nullptr, 0, nullptr, nullptr) ||
      !PEM_write_bio_PUBKEY(pub, pkey)) {
    std::fprintf(stderr, "cannot make a %d-bit key\n", bits);
    std::abort();
  }
  key.private_pem = text_of(priv);
  key.public_pem = text_of(pub);
  BIO_free(priv);
  BIO_free(pub);
  EVP_PKEY_free(pkey);
  return key;
}

}  // namespace

const BenchKey &bench_key(int bits) {
  static std::mutex mutex;
  static std::map<int, BenchKey> keys;
  const std::lock_guard<std::mutex> lock(mutex);
  auto it = keys.find(bits);
  if (it == keys.end()) it = keys.emplace(bits, make(bits)).first;
  return it->second;
}

}  // namespace kwrsa::bench
