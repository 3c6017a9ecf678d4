// SPDX-License-Identifier: Apache-2.0
// Ten calls of one export of a loaded library, or of the limit or the floor, inside one function,
// kwrsa_measured, so that callgrind counts their instructions alone, which does not depend on
// the machine's load:
//   valgrind --tool=callgrind --toggle-collect=kwrsa_measured
//            bench_instructions LIBRARY KEYS_DIR BITS library|limit|floor encode|decode
// KEYS_DIR holds the fixed test keys (rsaBITS.pem); the public key is derived from it here.
#include "kwrsa_loader.h"
#include "reference_paths.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace kwrsa::bench;

constexpr int kCalls = 10;

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The SubjectPublicKeyInfo of a private key's PEM text.
std::string public_of(const std::string &private_pem) {
  std::string out;
  BIO *in = BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size()));
  EVP_PKEY *key = in != nullptr ? PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr) : nullptr;
  BIO *mem = BIO_new(BIO_s_mem());
  if (key != nullptr && mem != nullptr && PEM_write_bio_PUBKEY(mem, key) == 1) {
    char *data = nullptr;
    const long n = BIO_get_mem_data(mem, &data);
    out.assign(data, static_cast<std::size_t>(n));
  }
  BIO_free(mem);
  EVP_PKEY_free(key);
  BIO_free(in);
  return out;
}

}  // namespace

extern "C" {
// Not inlined, so that callgrind can count it alone.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((noinline))
#endif
int kwrsa_measured(EncodeFn encode, DecodeFn decode, const char *private_pem,
                   const char *public_pem, const char *base64) {
  char out[4096];
  int failed = 0;
  for (int i = 0; i < kCalls; ++i)
    failed |= encode != nullptr
                  ? encode(private_pem, 0, "0hello, benchmark", 17, out, sizeof out)
                  : decode(public_pem, 0, base64, 0, out, static_cast<std::int32_t>(sizeof out));
  return failed;
}
}

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench_instructions LIBRARY KEYS_DIR BITS library|limit|floor encode|decode\n");
    return 2;
  }
  kwrsa::LoadedExports library;
  std::string error;
  if (!kwrsa::load_exports(argv[1], library, error)) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::string private_pem = read_file(std::string(argv[2]) + "/rsa" + argv[3] + ".pem");
  const std::string public_pem = public_of(private_pem);
  const bool floor = std::strcmp(argv[4], "floor") == 0, limit = std::strcmp(argv[4], "limit") == 0;
  const bool encoding = std::strcmp(argv[5], "encode") == 0;
  char base64[4096];
  if (public_pem.empty() ||
      library.encode(private_pem.c_str(), 0, "0hello, benchmark", 17, base64, sizeof base64) != 0) {
    std::fprintf(stderr, "the key %s bits cannot be read\n", argv[3]);
    return 1;
  }
  const EncodeFn encode = floor ? floor_encode : limit ? limit_encode : library.encode;
  const DecodeFn decode = floor ? floor_decode : limit ? limit_decode : library.decode;
  // One call of each first, so that one-time set-up (the limit's reading of its keys among it)
  // is not counted.
  char out[4096];
  if (encode(private_pem.c_str(), 0, "0hello, benchmark", 17, out, sizeof out) != 0 ||
      decode(public_pem.c_str(), 0, base64, 0, out, static_cast<std::int32_t>(sizeof out)) != 0) {
    std::fprintf(stderr, "a call failed\n");
    return 1;
  }
  return kwrsa_measured(encoding ? encode : nullptr, encoding ? nullptr : decode,
                        private_pem.c_str(), public_pem.c_str(), base64);
}
