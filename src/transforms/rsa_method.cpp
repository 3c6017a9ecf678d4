// SPDX-License-Identifier: Apache-2.0
#include "transforms/rsa_method.h"

#include "transforms/public_squares.h"

namespace kwrsa {
namespace {

// OpenSSL marks the exponents of the private operation (d mod (p - 1), d mod (q - 1), an extra
// prime's, and d itself where it redoes a result that failed its check) BN_FLG_CONSTTIME; the
// public exponent, of its check and of the public operation, is unmarked. The lengths are
// public: the modulus's bytes, and a secret exponent's, which is never longer; a public
// exponent's own length too.
template <VectorKernel kKernel>
int vector_bn_mod_exp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                      BN_MONT_CTX *m_ctx) {
  const bool open = BN_get_flags(p, BN_FLG_CONSTTIME) == 0;
  const int len = BN_num_bytes(m);
  // What the vector code does not take goes to OpenSSL's exponentiation, as OpenSSL's own method
  // sends it: a modulus past 16384 bits, an even one, a base longer than the modulus or
  // negative, an exponent longer than the modulus or negative.
  if (len <= 0 || static_cast<std::size_t>(len) > kVectorExpLargest || !BN_is_odd(m) ||
      BN_is_negative(a) || BN_num_bytes(a) > len || BN_is_negative(p) || BN_num_bytes(p) > len)
    return open ? BN_mod_exp_mont(r, a, p, m, ctx, m_ctx)
                : BN_mod_exp_mont_consttime(r, a, p, m, ctx, m_ctx);
  const auto k = static_cast<std::size_t>(len);
  // The base, the exponent, the modulus, the result, R^2 mod m and the workspace, cleansed when
  // released.
  const Buffer work(5 * k + vector_exp_workspace(k, open));
  if (!work) return 0;
  unsigned char *base = work.get(), *e = base + k, *mb = e + k, *out = mb + k, *rr = out + k,
                *ws = rr + k;
  const int elen = open ? BN_num_bytes(p) : len;
  if (BN_bn2binpad(a, base, len) != len || BN_bn2binpad(p, e, elen) != elen ||
      BN_bn2binpad(m, mb, len) != len)
    return 0;
  // The modulus of an exponentiation by the public exponent is the key's, public: OpenSSL's
  // division by it makes R^2 mod m.
  const unsigned char *given_rr = nullptr;
  if (open && ctx != nullptr) {
    BN_CTX_start(ctx);
    BIGNUM *t = BN_CTX_get(ctx);
    const int bits = static_cast<int>(2 * vector_exp_radix_bits(k));
    const bool made = t != nullptr && BN_set_bit(t, bits) == 1 && BN_mod(t, t, m, ctx) == 1 &&
                      BN_bn2binpad(t, rr, len) == len;
    BN_CTX_end(ctx);
    if (!made) return 0;
    given_rr = rr;
  }
  if (!vector_mod_exp_with(kKernel, open, out, base, e, static_cast<std::size_t>(elen), mb, k, ws,
                           given_rr))
    return 0;
  // BN_bin2bn passes over the result's leading zero bytes and trims its top words. A secret
  // result is a residue of the blinded block (below a prime of the key) or the blinding factor's
  // power (below the modulus), uniform there, so that what that tells is only whether its top
  // byte is zero, which happens with the chance 2^(8 len - 8) / m (about one call in 200 for
  // moduli whose top two bits are set, as key generators make them): the same kind of length
  // that OpenSSL's own conversions of it tell, per word.
  return BN_bin2bn(out, len, r) != nullptr ? 1 : 0;
}

// A copy of the key object's method with exp as its bn_mod_exp.
Owned<RSA_METHOD> method_with(const RSA *key,
                              int (*exp)(BIGNUM *, const BIGNUM *, const BIGNUM *,
                                         const BIGNUM *, BN_CTX *, BN_MONT_CTX *)) {
  Owned<RSA_METHOD> method(RSA_meth_dup(RSA_get_method(key)));
  // OpenSSL's finish frees the Montgomery forms that the key object's operations cached, without
  // forgetting them: the copy has none, so that the forms its operations made stay for the key's
  // own method, whose finish frees them with the key.
  if (!method || RSA_meth_set_bn_mod_exp(method.get(), exp) != 1 ||
      RSA_meth_set_finish(method.get(), nullptr) != 1)
    return nullptr;
  return method;
}

}  // namespace

VectorKernel vector_exp_kernel() {
  const VectorKernel kernel = vector_kernel();
#ifndef KWRSA_VECTOR_EXP_AVX2
  // A build without the AVX2 kernel in its calls (-DKWRSA_VECTOR_EXP_AVX2=OFF): the SSE2 one on
  // every CPU.
  if (kernel == VectorKernel::kAvx2) return VectorKernel::kSse2;
#endif
  return kernel;
}

Owned<RSA_METHOD> vector_exp_method(const RSA *key, VectorKernel kernel) {
  return method_with(key, kernel == VectorKernel::kAvx2 ? vector_bn_mod_exp<VectorKernel::kAvx2>
                                                        : vector_bn_mod_exp<VectorKernel::kSse2>);
}

Owned<RSA_METHOD> public_squares_method(const RSA *key) {
  return method_with(key, public_mod_exp_by_squares);
}

}  // namespace kwrsa
