// SPDX-License-Identifier: Apache-2.0
// The inverse of a secret number modulo a public odd modulus, in constant time (safegcd.h), in
// the radix of the platform the library is built for.
#ifndef KWRSA_TRANSFORMS_MODULAR_INVERSE_H
#define KWRSA_TRANSFORMS_MODULAR_INVERSE_H

#include <cstddef>

namespace kwrsa {

// Bytes of working memory for a modulus of len bytes, whichever form serves.
std::size_t modular_inverse_workspace(std::size_t len);

// x^-1 mod m, every number len big-endian bytes: true with the inverse written to out, for
// m odd and above 1 and x with gcd(x, m) = 1; false otherwise. workspace holds
// modular_inverse_workspace(len) bytes from OpenSSL's allocator (suitably aligned) and is left
// holding secrets for its owner to cleanse. Constant in flow for x: what it tells by its time,
// its branches and its memory addresses is len and whether x had an inverse. avx2, for a CPU
// that runs AVX2 (the caller has asked it), has the 32-bit DLL's build take its AVX2 form
// (safegcd_avx2.h), the same result faster; other builds have only one form and ignore it.
bool modular_inverse(unsigned char *out, const unsigned char *x, const unsigned char *m,
                     std::size_t len, void *workspace, bool avx2 = false);

}  // namespace kwrsa

#endif
