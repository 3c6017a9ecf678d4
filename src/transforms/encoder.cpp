// SPDX-License-Identifier: Apache-2.0
#include "transforms/encoder.h"

#include "base64/base64.h"
#include "frame/key_reader.h"
#include "transforms/blinding.h"

#ifdef KWRSA_VECTOR_EXP
#include "transforms/rsa_method.h"
#endif

#include <cstring>

namespace kwrsa {
namespace {

// PKCS #1 v1.5 needs 11 octets of its own; one more is kept back, so that the longest text is
// k - 12 bytes. Raw RSA takes the whole block.
bool length_fits(std::size_t length, std::size_t k, Padding padding) {
  return padding == Padding::Pkcs1 ? length + 11 < k : length <= k;
}

}  // namespace

// A key whose parts do not belong together (a damaged file: a modulus that is not the product of
// the primes) is read like any other, and its private operation succeeds with a result that no
// public key undoes, a different one on every call; the check also stands against faults in the
// private operation. All of it is public: the result, the exponent, the modulus, and the block
// made of the text.
bool undoes(RSA *key, const unsigned char *result, const unsigned char *block, int length,
            std::size_t k, Padding padding) {
  const Buffer expected(k + 1), recovered(k + 1);
  if (!expected || !recovered) return false;
  if (padding == Padding::Pkcs1) {
    if (RSA_padding_add_PKCS1_type_1(expected.get(), static_cast<int>(k), block, length) != 1)
      return false;
  } else {
    std::memcpy(expected.get(), block, k);
  }
  // The decoders' own public operation, which reuses the Montgomery form of the modulus that the
  // private one made. Where OpenSSL refuses it (an exponent not below the modulus, a modulus of
  // over 16384 bits, an exponent of over 64 bits with a modulus of over 3072 bits), no decoder of
  // this library could take the result, so the key is refused here too.
  if (RSA_public_decrypt(static_cast<int>(k), result, recovered.get(), key, RSA_NO_PADDING) !=
      static_cast<int>(k))
    return false;
  return CRYPTO_memcmp(recovered.get(), expected.get(), k) == 0;
}

std::int32_t encode(const char *private_key, const char *text, std::int32_t text_length,
                    char *output, std::uint32_t output_size, Padding padding) {
  const CallFrame frame;
  if (private_key == nullptr || text == nullptr || output == nullptr || text_length < 0)
    return kFailure;
  const Owned<RSA> key = read_private_key(private_key);
  // Before any private operation: a key whose exponent is refused never reaches it.
  if (!key || !public_exponent_taken(key.get())) return kFailure;
#ifdef KWRSA_VECTOR_EXP
  // The 32-bit DLL: the check of the result by OpenSSL's squares and reductions, which cost less
  // there than its Montgomery products (rsa_method.h); the private operation changes the method
  // again while it lasts.
  const PublicBySquaresOnKey squares(key.get());
  if (!squares.ok()) return kFailure;
#endif
  const std::size_t k = key_size(key.get());
  const auto length = static_cast<std::size_t>(text_length);
  if (!length_fits(length, k, padding)) return kFailure;

  // The text is read no further than its length or its first zero byte; what follows it in
  // the block stays zero.
  const Buffer block(k + 1);
  if (!block) return kFailure;
  const auto *end = static_cast<const char *>(std::memchr(text, 0, length));
  std::memcpy(block.get(), text, end != nullptr ? static_cast<std::size_t>(end - text) : length);

  const Buffer cipher(k + 1);
  if (!cipher) return kFailure;
  const Buffer base64(base64::encoded_length(k) + 1);
  if (!base64) return kFailure;

  // The k-byte block the private operation takes, made where its result goes: the text's
  // PKCS #1 v1.5 block type 1, or for raw RSA the text and zero bytes themselves.
  const int input_length = static_cast<int>(padding == Padding::Pkcs1 ? length : k);
  if (padding == Padding::Pkcs1) {
    if (RSA_padding_add_PKCS1_type_1(cipher.get(), static_cast<int>(k), block.get(),
                                     input_length) != 1)
      return kFailure;
  } else {
    std::memcpy(cipher.get(), block.get(), k);
  }
  if (!blinded_private_operation(key.get(), cipher.get(), cipher.get(), k)) return kFailure;

  if (!undoes(key.get(), cipher.get(), block.get(), input_length, k, padding)) return kFailure;

  const std::size_t written = base64::encode(base64.chars(), cipher.get(), k);
  if (output_size < written) return kFailure;  // the text and its zero byte must both fit
  std::memcpy(output, base64.chars(), written);
  return kSuccess;
}

}  // namespace kwrsa
