// SPDX-License-Identifier: Apache-2.0
// Private-key RSA of a short text, handed back as Base64 text.
#ifndef KWRSA_TRANSFORMS_ENCODER_H
#define KWRSA_TRANSFORMS_ENCODER_H

#include "frame/call_frame.h"

namespace kwrsa {

std::int32_t encode(const char *private_key, const char *text, std::int32_t text_length,
                    char *output, std::uint32_t output_size, Padding padding);

// Whether result, the private operation's k bytes, raised to the key's public exponent, gives
// back what was transformed: the PKCS #1 v1.5 block of the length bytes at block, or for
// Padding::None the k bytes at block themselves. The encoders check each result with it.
bool undoes(RSA *key, const unsigned char *result, const unsigned char *block, int length,
            std::size_t k, Padding padding);

}  // namespace kwrsa

#endif
