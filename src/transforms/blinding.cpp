// SPDX-License-Identifier: Apache-2.0
// Base blinding: for a uniformly random r below n, the private operation takes m r^e, whose
// value tells nothing of m, and gives m^d r, which r^-1 turns into m^d. OpenSSL blinds a key
// object itself, but it makes the pair for each new key object, and most of that cost is its
// inversion of r; a call of this library reads its key afresh every time, so that pair is made
// here, with the library's constant-time inversion (modular_inverse.h), and OpenSSL's blinding
// is turned off for the call's key object alone. docs/inverse.md says more.
#include "transforms/blinding.h"

#include "base64/constant_time.h"
#include "transforms/modular_inverse.h"

#ifdef KWRSA_VECTOR_EXP
#include "transforms/rsa_method.h"
#endif

namespace kwrsa {
namespace {

// A draw fails only where r shares a factor with n, or where the check r r^-1 = 1 fails: for
// the modulus of a real key, with a probability far below that of a fault in the machine. A
// damaged modulus with small factors fails a draw often (one divisible by 3, 5 and 17 about
// every other time), and a call that ran out of draws would give -1 where the next call with the
// same key and text works: 33 draws, as many as OpenSSL's own blinding makes, keep such a key's
// results what they were with it. The bound ends the loop for a modulus that no draw can serve.
constexpr int kDraws = 33;

// The temporaries of one operation in OpenSSL's context, which clears them when it is freed.
class Frame {
 public:
  explicit Frame(BN_CTX *ctx) : ctx_(ctx) { BN_CTX_start(ctx_); }
  ~Frame() { BN_CTX_end(ctx_); }
  Frame(const Frame &) = delete;
  Frame &operator=(const Frame &) = delete;

 private:
  BN_CTX *ctx_;
};

}  // namespace

bool blinded_private_operation(RSA *key, const unsigned char *block, unsigned char *result,
                               std::size_t k) {
  const BIGNUM *n = nullptr, *e = nullptr;
  RSA_get0_key(key, &n, &e, nullptr);
  if (n == nullptr || e == nullptr) return false;
  const int len = static_cast<int>(k);

#ifdef KWRSA_VECTOR_EXP
  // Where the build has it, the key object's exponentiations by the library's vector code
  // (rsa_method.h) while this operation lasts: the blinding value's power and OpenSSL's private
  // operation with its check. The library's own check of the result, undoes() in encoder.cpp,
  // runs after, by OpenSSL's own method: code that shares nothing with the vector code, so that
  // a fault of that code gives -1, never a wrong text.
  const VectorKernel kernel = vector_exp_kernel();
  const VectorExpOnKey vector(key, kernel);
  if (!vector.ok()) return false;
  // The inversion's AVX2 form on the CPUs where the vector code takes its AVX2 kernel.
  const bool avx2 = kernel == VectorKernel::kAvx2;
#else
  const bool avx2 = false;
#endif
  const Owned<BN_CTX> ctx(BN_CTX_new());
  const Owned<BN_MONT_CTX> mont(BN_MONT_CTX_new());
  const std::size_t workspace = modular_inverse_workspace(k);
  // The inversion's workspace, then three k-byte numbers: n, r and r^-1; the first two serve
  // again for the blinded block and its result.
  const Buffer work(workspace + 3 * k);
  if (!ctx || !mont || !work) return false;
  const Frame frame(ctx.get());
  BIGNUM *r = BN_CTX_get(ctx.get());
  BIGNUM *r_inv = BN_CTX_get(ctx.get());  // r^-1 in Montgomery form
  BIGNUM *a = BN_CTX_get(ctx.get());
  BIGNUM *x = BN_CTX_get(ctx.get());
  if (x == nullptr || BN_bin2bn(block, len, x) == nullptr) return false;
  if (BN_ucmp(x, n) >= 0) return false;  // a raw block not below the modulus: public
  if (BN_MONT_CTX_set(mont.get(), n, ctx.get()) != 1) return false;
  unsigned char *n_bytes = work.get() + workspace, *r_bytes = n_bytes + k, *inv_bytes = r_bytes + k;
  if (BN_bn2binpad(n, n_bytes, len) != len) return false;

  bool drawn = false;
  for (int draw = 0; draw < kDraws && !drawn; ++draw) {
    if (BN_priv_rand_range_ex(r, n, 0, ctx.get()) != 1 || BN_bn2binpad(r, r_bytes, len) != len)
      return false;
    // r is secret from here: the validation build has memcheck check the inversion's flow.
    ct::classify(r_bytes, k);
    const bool invertible = modular_inverse(inv_bytes, r_bytes, n_bytes, k, work.get(), avx2);
    // From here on r^-1 goes to OpenSSL's arithmetic, as its own blinding's does.
    ct::declassify(inv_bytes, k);
    if (!invertible) continue;
    if (BN_bin2bn(inv_bytes, len, a) == nullptr ||
        BN_to_montgomery(r_inv, a, mont.get(), ctx.get()) != 1 ||
        BN_mod_mul_montgomery(a, r, r_inv, mont.get(), ctx.get()) != 1)
      return false;
    drawn = BN_is_one(a) != 0;
  }
  if (!drawn) return false;

  // x = m r^e. The exponent is public, so that OpenSSL's Montgomery exponentiation serves: its
  // steps and their table follow the exponent's bits alone, and every intermediate keeps the
  // modulus's full width. Its constant-time sibling hides the exponent too, which costs a whole
  // word of squarings and a table of 32 powers, several times the time for a short exponent.
  // Where the call gave the key object the vector method (rsa_method.h), the vector code's
  // public form serves instead (the same steps by the exponent's bits, each product constant in
  // flow for r).
#ifdef KWRSA_VECTOR_EXP
  if (public_mod_exp(key, a, r, e, n, ctx.get(), mont.get()) != 1) return false;
#else
  if (BN_mod_exp_mont(a, r, e, n, ctx.get(), mont.get()) != 1) return false;
#endif
  unsigned char *blinded = n_bytes, *raised = r_bytes;
  if (BN_to_montgomery(x, x, mont.get(), ctx.get()) != 1 ||
      BN_mod_mul_montgomery(x, x, a, mont.get(), ctx.get()) != 1 ||
      BN_bn2binpad(x, blinded, len) != len)
    return false;

  // The key object is this call's alone: OpenSSL's blinding off for it, the rest of the private
  // operation OpenSSL's (the CRT and its own check of the result).
  RSA_set_flags(key, RSA_FLAG_NO_BLINDING);
  if (RSA_private_encrypt(len, blinded, raised, key, RSA_NO_PADDING) != len) return false;

  // m^d = (m r^e)^d r^-1.
  return BN_bin2bn(raised, len, x) != nullptr &&
         BN_mod_mul_montgomery(x, x, r_inv, mont.get(), ctx.get()) == 1 &&
         BN_bn2binpad(x, result, len) == len;
}

}  // namespace kwrsa
