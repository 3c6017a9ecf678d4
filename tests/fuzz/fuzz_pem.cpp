// SPDX-License-Identifier: Apache-2.0
// The library's PEM reader under libFuzzer, on its own and beside OpenSSL's: for each label set
// the library reads (the private keys', the public keys'), read both as a secret and as a public
// text, the fuzzed text must give the same label and the same DER as OpenSSL's PEM reader called
// the way the library called it before (blocks read until one carries a label of the set;
// headers taken off with a callback that refuses every password), and be refused where that
// reader refuses it.
#include "frame/pem_reader.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

int refuse_password(char *, int, int, void *) { return -1; }

// OpenSSL's reader: the index of the label found and its DER, or -1.
int openssl_read(const std::string &text, std::initializer_list<const char *> labels,
                 std::string &der) {
  BIO *source = BIO_new_mem_buf(text.c_str(), -1);
  int found = -1;
  for (bool reading = source != nullptr; reading;) {
    char *label = nullptr, *header = nullptr;
    unsigned char *data = nullptr;
    long length = 0;
    if (!PEM_read_bio_ex(source, &label, &header, &data, &length, PEM_FLAG_EAY_COMPATIBLE)) break;
    int index = 0;
    for (const char *wanted : labels) {
      if (std::strcmp(label, wanted) == 0) {
        EVP_CIPHER_INFO cipher;
        if (PEM_get_EVP_CIPHER_INFO(header, &cipher) &&
            PEM_do_header(&cipher, data, &length, refuse_password, nullptr)) {
          found = index;
          der.assign(reinterpret_cast<char *>(data), static_cast<std::size_t>(length));
        }
        reading = false;
        break;
      }
      ++index;
    }
    OPENSSL_free(label);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  BIO_free(source);
  return found;
}

// The text read as a secret and as a public text: both must give what OpenSSL's reader gives.
void compare(const std::string &text, std::initializer_list<const char *> labels) {
  std::string theirs;
  const int expected = openssl_read(text, labels, theirs);
  for (const kwrsa::PemText kind : {kwrsa::PemText::Secret, kwrsa::PemText::Public}) {
    kwrsa::PemDer ours;
    const int index = kwrsa::read_pem(text.c_str(), labels, kind, ours);
    if (index != expected) std::abort();
    if (index >= 0 && (ours.length != theirs.size() ||
                       std::memcmp(ours.der.get(), theirs.data(), theirs.size()) != 0))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // A key text ends at its first zero byte.
  const std::uint8_t *end = std::find(data, data + size, 0);
  const std::string text(reinterpret_cast<const char *>(data), static_cast<std::size_t>(end - data));
  compare(text, {PEM_STRING_RSA, PEM_STRING_PKCS8INF, PEM_STRING_PKCS8});
  compare(text, {PEM_STRING_PUBLIC, PEM_STRING_RSA_PUBLIC});
  return 0;
}
