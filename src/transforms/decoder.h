// SPDX-License-Identifier: Apache-2.0
// Base64 text of an RSA block back to its bytes with the public key.
#ifndef KWRSA_TRANSFORMS_DECODER_H
#define KWRSA_TRANSFORMS_DECODER_H

#include "frame/call_frame.h"

namespace kwrsa {

std::int32_t decode(const char *public_key, const char *base64, char *output,
                    std::int32_t output_size, Padding padding);

}  // namespace kwrsa

#endif
