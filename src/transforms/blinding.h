// SPDX-License-Identifier: Apache-2.0
// The encoders' private operation, blinded by the library itself.
#ifndef KWRSA_TRANSFORMS_BLINDING_H
#define KWRSA_TRANSFORMS_BLINDING_H

#include "frame/owned.h"

#include <cstddef>

namespace kwrsa {

// result = block^d mod n, both k bytes big-endian, for a block below the modulus (false for one
// that is not): OpenSSL's raw private operation on the key, with its own blinding turned off for
// this key object and the library's around it. False on any failure. result may be block.
bool blinded_private_operation(RSA *key, const unsigned char *block, unsigned char *result,
                               std::size_t k);

}  // namespace kwrsa

#endif
