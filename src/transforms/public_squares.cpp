// SPDX-License-Identifier: Apache-2.0
#include "transforms/public_squares.h"

namespace kwrsa {

int public_mod_exp_by_squares(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                              BN_CTX *ctx, BN_MONT_CTX *m_ctx) {
  const bool secret = BN_get_flags(a, BN_FLG_CONSTTIME) != 0 ||
                      BN_get_flags(p, BN_FLG_CONSTTIME) != 0 ||
                      BN_get_flags(m, BN_FLG_CONSTTIME) != 0;
  if (secret || m_ctx == nullptr || ctx == nullptr || !BN_is_odd(m) || BN_is_one(m) ||
      BN_is_negative(a) || BN_is_negative(p) || BN_is_zero(p) || BN_ucmp(a, m) >= 0)
    return BN_mod_exp_mont(r, a, p, m, ctx, m_ctx);
  BN_CTX_start(ctx);
  BIGNUM *x = BN_CTX_get(ctx);  // a in Montgomery form
  BIGNUM *acc = BN_CTX_get(ctx);
  BIGNUM *t = BN_CTX_get(ctx);
  bool ok = t != nullptr && BN_to_montgomery(x, a, m_ctx, ctx) == 1 && BN_copy(acc, x) != nullptr;
  // Below m each, so that a square or a product is below m R, which the reduction takes.
  for (int bit = BN_num_bits(p) - 2; ok && bit >= 0; --bit) {
    ok = BN_sqr(t, acc, ctx) == 1 && BN_from_montgomery(acc, t, m_ctx, ctx) == 1;
    if (ok && BN_is_bit_set(p, bit))
      ok = BN_mul(t, acc, x, ctx) == 1 && BN_from_montgomery(acc, t, m_ctx, ctx) == 1;
  }
  ok = ok && BN_from_montgomery(r, acc, m_ctx, ctx) == 1;
  BN_CTX_end(ctx);
  return ok ? 1 : 0;
}

}  // namespace kwrsa
