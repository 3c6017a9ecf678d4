// SPDX-License-Identifier: Apache-2.0
// The Base64 codec under libFuzzer: decoding writes exactly its count and a zero byte into a
// buffer of exactly that size (AddressSanitizer sees any byte past it), and encoding then
// decoding gives the bytes back.
#include "base64/base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace kwrsa::base64;

  // The input as a text to decode.
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::size_t run = alphabet_run(text.c_str(), SIZE_MAX);
  const std::size_t count = decoded_count(run);
  const std::unique_ptr<unsigned char[]> decoded(new unsigned char[count + 1]);
  if (decode(decoded.get(), text.c_str()) != count || decoded[count] != 0) std::abort();
  // A bounded scan agrees with the whole one.
  if (run > 0 && alphabet_run(text.c_str(), run - 1) != run) std::abort();

  // The input as bytes to encode and decode again.
  const std::size_t length = encoded_length(size);
  const std::unique_ptr<char[]> encoded(new char[length + 1]);
  if (encode(encoded.get(), data, size) != length + 1 || std::strlen(encoded.get()) != length)
    std::abort();
  const std::unique_ptr<unsigned char[]> back(new unsigned char[size + 1]);
  if (decode(back.get(), encoded.get()) != size || (size > 0 && std::memcmp(back.get(), data, size) != 0))
    std::abort();
  return 0;
}
