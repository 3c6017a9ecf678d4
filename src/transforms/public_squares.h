// SPDX-License-Identifier: Apache-2.0
// The public operation's exponentiation by OpenSSL's own arithmetic, composed for the 32-bit DLL:
// there OpenSSL's Montgomery product (its 32-bit x86 assembly, one word product at a time) costs
// about five times its plain square of the same numbers, so that a square, then OpenSSL's
// Montgomery reduction of it, costs about two thirds of one Montgomery product. The numbers are
// public (the exponent, the modulus, and a text that anyone may decode), and the code shares
// nothing with the library's vector exponentiation: the encoders' check of their result by it
// stands apart from their private operation.
#ifndef KWRSA_TRANSFORMS_PUBLIC_SQUARES_H
#define KWRSA_TRANSFORMS_PUBLIC_SQUARES_H

#include "frame/openssl.h"

namespace kwrsa {

// r = a^p mod m, as OpenSSL's BN_mod_exp_mont gives it (an RSA method's bn_mod_exp): for a public
// p above 0, a reduced base, an odd modulus above 1 and its Montgomery form m_ctx, by left-to-right
// squares and products (BN_sqr, BN_mul) each followed by BN_from_montgomery; anything else (a
// number flagged BN_FLG_CONSTTIME, an unreduced or negative base, no m_ctx) goes to
// BN_mod_exp_mont itself. 1 on success, 0 on failure. r may be a.
int public_mod_exp_by_squares(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                              BN_CTX *ctx, BN_MONT_CTX *m_ctx);

}  // namespace kwrsa

#endif
