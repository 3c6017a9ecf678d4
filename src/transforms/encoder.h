// SPDX-License-Identifier: Apache-2.0
// Private-key RSA of a short text, handed back as Base64 text.
#ifndef KWRSA_TRANSFORMS_ENCODER_H
#define KWRSA_TRANSFORMS_ENCODER_H

#include "frame/call_frame.h"

namespace kwrsa {

std::int32_t encode(const char *private_key, const char *text, std::int32_t text_length,
                    char *output, std::uint32_t output_size, Padding padding);

}  // namespace kwrsa

#endif
