// SPDX-License-Identifier: Apache-2.0
// The four exports under libFuzzer, with fuzzed key text, text, lengths and output size around
// a guarded output buffer: nothing may be written past the output size, and nothing at all when
// a call gives -1.
//
// Input: byte 0 picks the export (low two bits) and the key (next bits: a fuzzed key text, or
// one of the fixed test keys, so that a replayed input means the same on every machine); bytes 1-4 are the text length (little-endian int32); bytes 5-6 the
// output size; the rest is split at the first "\x00\x00": the key text before it (when fuzzed),
// the text or Base64 text after it.
#include "KWRSADll.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Pair {
  std::string private_pem, public_pem;
};
std::vector<Pair> keys;

std::string pem_of(EVP_PKEY *key, bool private_part, bool pkcs8) {
  BIO *bio = BIO_new(BIO_s_mem());
  if (private_part && pkcs8)
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  else if (private_part)
    PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  else
    PEM_write_bio_PUBKEY(bio, key);
  char *text = nullptr;
  const long length = BIO_get_mem_data(bio, &text);
  std::string pem(text, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

constexpr unsigned char kFill = 0xA5;
constexpr std::size_t kGuard = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  for (unsigned bits : {512u, 1024u}) {
    const std::string path = std::string(KWRSA_TEST_KEYS_DIR "/rsa") + std::to_string(bits) + ".pem";
    BIO *file = BIO_new_file(path.c_str(), "r");
    EVP_PKEY *key = file != nullptr ? PEM_read_bio_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(file);
    if (key == nullptr) {
      std::fprintf(stderr, "cannot read the test key %s\n", path.c_str());
      std::abort();
    }
    keys.push_back({pem_of(key, true, bits == 1024), pem_of(key, false, false)});
    EVP_PKEY_free(key);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 7) return 0;
  const unsigned selector = data[0];
  std::int32_t text_length;
  std::memcpy(&text_length, data + 1, sizeof text_length);
  const std::size_t output_size = data[5] | (std::size_t{data[6]} << 8);
  const std::string rest(reinterpret_cast<const char *>(data + 7), size - 7);
  const std::size_t split = rest.find(std::string("\0\0", 2));
  const std::string fuzzed_key = split == std::string::npos ? rest : rest.substr(0, split);
  const std::string input = split == std::string::npos ? std::string() : rest.substr(split + 2);

  const unsigned which = selector & 3;
  const bool encoder = which < 2;
  const std::size_t key_choice = (selector >> 2) % (keys.size() + 1);
  const std::string key = key_choice == 0 ? fuzzed_key
                          : encoder       ? keys[key_choice - 1].private_pem
                                          : keys[key_choice - 1].public_pem;

  // The text is handed over as a buffer of exactly its bytes, so that reading past the text
  // length is seen; a text length beyond it is clamped, as the caller's buffer would be.
  std::vector<char> text(input.begin(), input.end());
  if (text_length > static_cast<std::int32_t>(text.size()) && text_length > 0)
    text_length = static_cast<std::int32_t>(text.size());
  std::vector<unsigned char> out(output_size + kGuard, kFill);
  char *o = reinterpret_cast<char *>(out.data());

  std::int32_t code;
  if (encoder) {
    const auto fn = which == 0 ? KWRSAEncode : KWRSAEncode_NoPadding;
    code = fn(key.c_str(), 0, text.empty() ? "" : text.data(), text_length, o,
              static_cast<std::uint32_t>(output_size));
  } else {
    const auto fn = which == 2 ? KWRSADecode : KWRSADecode_NoPadding;
    const std::string base64 = input;  // zero-terminated by the string
    code = fn(key.c_str(), 0, base64.c_str(), 0, o, static_cast<std::int32_t>(output_size));
  }
  if (code != 0 && code != -1) std::abort();
  for (std::size_t i = code == 0 ? output_size : 0; i < out.size(); ++i)
    if (out[i] != kFill) std::abort();
  return 0;
}
