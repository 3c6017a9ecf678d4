// SPDX-License-Identifier: Apache-2.0
#include "transforms/decoder.h"

#include "base64/base64.h"
#include "frame/key_reader.h"

#ifdef KWRSA_VECTOR_EXP
#include "transforms/rsa_method.h"
#endif

#include <cstring>

namespace kwrsa {

std::int32_t decode(const char *public_key, const char *base64, char *output,
                    std::int32_t output_size, Padding padding) {
  const CallFrame frame;
  if (public_key == nullptr || base64 == nullptr || output == nullptr) return kFailure;
  const Owned<RSA> key = read_public_key(public_key);
  // With a key whose exponent is refused, a text that decodes can be made from the public key
  // alone, and would prove nothing of who made it.
  if (!key || !public_exponent_taken(key.get())) return kFailure;
#ifdef KWRSA_VECTOR_EXP
  // The 32-bit DLL: the public operation by OpenSSL's squares and reductions, which cost less
  // there than its Montgomery products (rsa_method.h).
  const PublicBySquaresOnKey squares(key.get());
  if (!squares.ok()) return kFailure;
#endif
  const std::size_t k = key_size(key.get());

  // A run longer than this decodes to more than k bytes; the scan stops there. A run that
  // decodes to nothing holds no block: raw RSA would take it for the number 0 and "recover" k
  // zero bytes.
  const std::size_t limit = (k / 3 + 1) * 4;
  const std::size_t run = base64::alphabet_run(base64, limit);
  const std::size_t count = base64::decoded_count(run);
  if (count == 0 || count > k) return kFailure;

  const Buffer cipher(k + 1);
  if (!cipher) return kFailure;
  const std::size_t decoded = base64::decode(cipher.get(), base64, run);

  const Buffer plain(k + 1);
  if (!plain) return kFailure;
  const int recovered = RSA_public_decrypt(static_cast<int>(decoded), cipher.get(), plain.get(),
                                           key.get(), static_cast<int>(padding));
  if (recovered < 0) return kFailure;

  // The output must hold more than k + 1 bytes, although at most k are written.
  if (static_cast<std::int64_t>(output_size) <= static_cast<std::int64_t>(k) + 1) return kFailure;
  std::memcpy(output, plain.get(), static_cast<std::size_t>(recovered));
  return kSuccess;
}

}  // namespace kwrsa
