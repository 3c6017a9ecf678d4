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
#include "transforms/vector_exp.h"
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

// The blinding's arithmetic modulo n by OpenSSL's Montgomery products: r^-1 is kept in
// Montgomery form, so that each step is one product.
class OpenSslArithmetic {
 public:
  OpenSslArithmetic(BN_CTX *ctx, const BIGNUM *n, const BIGNUM *e)
      : ctx_(ctx), n_(n), e_(e), mont_(BN_MONT_CTX_new()) {
    r_inv_ = BN_CTX_get(ctx);
    t_ = BN_CTX_get(ctx);
    x_ = BN_CTX_get(ctx);
    ok_ = mont_ && x_ != nullptr && BN_MONT_CTX_set(mont_.get(), n, ctx) == 1;
  }
  bool ok() const { return ok_; }

  // Whether inverse is r^-1, r's k bytes being those of the BIGNUM r; it keeps it for unblind().
  // From here on r^-1 goes to OpenSSL's arithmetic, as its own blinding's does.
  bool inverts(const BIGNUM *r, const unsigned char *, unsigned char *inverse, std::size_t k,
               bool &failed) {
    ct::declassify(inverse, k);
    const int len = static_cast<int>(k);
    if (BN_bin2bn(inverse, len, t_) == nullptr ||
        BN_to_montgomery(r_inv_, t_, mont_.get(), ctx_) != 1 ||
        BN_mod_mul_montgomery(t_, r, r_inv_, mont_.get(), ctx_) != 1) {
      failed = true;
      return false;
    }
    return BN_is_one(t_) != 0;
  }

  // blinded = block r^e. The exponent is public, so that OpenSSL's Montgomery exponentiation
  // serves: its steps and their table follow the exponent's bits alone, and every intermediate
  // keeps the modulus's full width. Its constant-time sibling hides the exponent too, which costs
  // a whole word of squarings and a table of 32 powers, several times the time for a short
  // exponent.
  bool blind(const BIGNUM *r, const unsigned char *, const unsigned char *block,
             unsigned char *blinded, std::size_t k) {
    const int len = static_cast<int>(k);
    return BN_mod_exp_mont(t_, r, e_, n_, ctx_, mont_.get()) == 1 &&
           BN_bin2bn(block, len, x_) != nullptr &&
           BN_to_montgomery(x_, x_, mont_.get(), ctx_) == 1 &&
           BN_mod_mul_montgomery(x_, x_, t_, mont_.get(), ctx_) == 1 &&
           BN_bn2binpad(x_, blinded, len) == len;
  }

  // result = raised r^-1.
  bool unblind(const unsigned char *raised, unsigned char *result, std::size_t k) {
    const int len = static_cast<int>(k);
    return BN_bin2bn(raised, len, x_) != nullptr &&
           BN_mod_mul_montgomery(x_, x_, r_inv_, mont_.get(), ctx_) == 1 &&
           BN_bn2binpad(x_, result, len) == len;
  }

 private:
  BN_CTX *ctx_;
  const BIGNUM *n_, *e_;
  Owned<BN_MONT_CTX> mont_;
  BIGNUM *r_inv_ = nullptr, *t_ = nullptr, *x_ = nullptr;
  bool ok_ = false;
};

#ifdef KWRSA_VECTOR_EXP
// The same steps by the library's vector code (vector_exp.h), whose products cost a fraction of
// OpenSSL's 32-bit ones: r, r^-1 and r^e stay in its constant flow, and only the blinded block
// and the result, which tell nothing of r, leave it. R^2 mod n is made once, by OpenSSL's
// division, as n is public.
class VectorArithmetic {
 public:
  VectorArithmetic(VectorKernel kernel, BN_CTX *ctx, const BIGNUM *n, const BIGNUM *e,
                   std::size_t k)
      : kernel_(kernel), elen_(e_length(e)), work_(vector_exp_workspace(k, true) + 5 * k + elen_) {
    if (!work_) return;
    n_bytes_ = work_.get() + vector_exp_workspace(k, true);
    rr_ = n_bytes_ + k;
    inverse_ = rr_ + k;
    power_ = inverse_ + k;
    t_ = power_ + k;
    e_ = t_ + k;
    const int len = static_cast<int>(k);
    BN_CTX_start(ctx);
    BIGNUM *rr = BN_CTX_get(ctx);
    ok_ = rr != nullptr && BN_bn2binpad(n, n_bytes_, len) == len &&
          BN_bn2bin(e, e_) == static_cast<int>(elen_) &&
          BN_set_bit(rr, static_cast<int>(2 * vector_exp_radix_bits(k))) == 1 &&
          BN_mod(rr, rr, n, ctx) == 1 && BN_bn2binpad(rr, rr_, len) == len;
    BN_CTX_end(ctx);
  }
  bool ok() const { return ok_; }

  bool inverts(const BIGNUM *, const unsigned char *r, unsigned char *inverse, std::size_t k,
               bool &failed) {
    if (!vector_mod_mul_with(kernel_, t_, r, inverse, n_bytes_, k, workspace(), rr_)) {
      failed = true;
      return false;
    }
    // Only whether the product is 1 is told.
    unsigned char rest = static_cast<unsigned char>(t_[k - 1] ^ 1u);
    for (std::size_t i = 0; i + 1 < k; ++i) rest |= t_[i];
    if (ct::declassify(static_cast<unsigned>(rest == 0)) == 0) return false;
    for (std::size_t i = 0; i < k; ++i) inverse_[i] = inverse[i];
    return true;
  }

  // blinded = block r^e: the public exponent's form, whose steps follow e's bits.
  bool blind(const BIGNUM *, const unsigned char *r, const unsigned char *block,
             unsigned char *blinded, std::size_t k) {
    if (!vector_mod_exp_with(kernel_, true, power_, r, e_, elen_, n_bytes_, k, workspace(),
                             rr_) ||
        !vector_mod_mul_with(kernel_, blinded, block, power_, n_bytes_, k, workspace(), rr_))
      return false;
    // Uniform among the units below n where the block is one, which for a real key every block
    // but 0 is, save with a chance far below a fault's; the block 0 gives 0, public as it is.
    ct::declassify(blinded, k);
    return true;
  }

  bool unblind(const unsigned char *raised, unsigned char *result, std::size_t k) {
    if (!vector_mod_mul_with(kernel_, result, raised, inverse_, n_bytes_, k, workspace(), rr_))
      return false;
    ct::declassify(result, k);  // the result, which the encoder hands back
    return true;
  }

 private:
  static std::size_t e_length(const BIGNUM *e) { return static_cast<std::size_t>(BN_num_bytes(e)); }
  void *workspace() const { return work_.get(); }

  VectorKernel kernel_;
  std::size_t elen_;
  Buffer work_;  // the workspace, then n, R^2, r^-1, r^e, a temporary and e
  unsigned char *n_bytes_ = nullptr, *rr_ = nullptr, *inverse_ = nullptr, *power_ = nullptr,
                *t_ = nullptr, *e_ = nullptr;
  bool ok_ = false;
};
#endif

// The blinded private operation by the given arithmetic; the inversion by its AVX2 form where
// avx2 says the CPU runs it.
template <class Arithmetic>
bool blinded_with(Arithmetic &arithmetic, RSA *key, BN_CTX *ctx, const BIGNUM *n,
                  const unsigned char *block, unsigned char *result, std::size_t k, bool avx2) {
  const int len = static_cast<int>(k);
  const std::size_t workspace = modular_inverse_workspace(k);
  // The inversion's workspace, then three k-byte numbers: n, r and r^-1; the first two serve
  // again for the blinded block and its result.
  const Buffer work(workspace + 3 * k);
  if (!work) return false;
  BIGNUM *r = BN_CTX_get(ctx);
  BIGNUM *x = BN_CTX_get(ctx);
  if (x == nullptr || BN_bin2bn(block, len, x) == nullptr) return false;
  if (BN_ucmp(x, n) >= 0) return false;  // a raw block not below the modulus: public
  unsigned char *n_bytes = work.get() + workspace, *r_bytes = n_bytes + k, *inv_bytes = r_bytes + k;
  if (BN_bn2binpad(n, n_bytes, len) != len) return false;

  bool drawn = false;
  for (int draw = 0; draw < kDraws && !drawn; ++draw) {
    if (BN_priv_rand_range_ex(r, n, 0, ctx) != 1 || BN_bn2binpad(r, r_bytes, len) != len)
      return false;
    // r is secret from here: the validation build has memcheck check the inversion's flow.
    ct::classify(r_bytes, k);
    if (!modular_inverse(inv_bytes, r_bytes, n_bytes, k, work.get(), avx2)) continue;
    bool failed = false;
    drawn = arithmetic.inverts(r, r_bytes, inv_bytes, k, failed);
    if (failed) return false;
  }
  if (!drawn) return false;

  unsigned char *blinded = n_bytes, *raised = inv_bytes;
  if (!arithmetic.blind(r, r_bytes, block, blinded, k)) return false;
  // The key object is this call's alone: OpenSSL's blinding off for it, the rest of the private
  // operation OpenSSL's (the CRT and its own check of the result).
  RSA_set_flags(key, RSA_FLAG_NO_BLINDING);
  if (RSA_private_encrypt(len, blinded, raised, key, RSA_NO_PADDING) != len) return false;
  // m^d = (m r^e)^d r^-1.
  return arithmetic.unblind(raised, result, k);
}

}  // namespace

bool blinded_private_operation(RSA *key, const unsigned char *block, unsigned char *result,
                               std::size_t k) {
  const BIGNUM *n = nullptr, *e = nullptr;
  RSA_get0_key(key, &n, &e, nullptr);
  if (n == nullptr || e == nullptr) return false;
  const Owned<BN_CTX> ctx(BN_CTX_new());
  if (!ctx) return false;
  const Frame frame(ctx.get());
#ifdef KWRSA_VECTOR_EXP
  // Where the build has it, the key object's exponentiations by the library's vector code
  // (rsa_method.h) while this operation lasts: OpenSSL's private operation with its check; and
  // the blinding's arithmetic by it too. The library's own check of the result, undoes() in
  // encoder.cpp, runs after, by OpenSSL's arithmetic (public_squares.h): code that shares nothing
  // with the vector code, so that a fault of that code gives -1, never a wrong text.
  const VectorKernel kernel = vector_exp_kernel();
  const VectorExpOnKey vector(key, kernel);
  if (!vector.ok()) return false;
  // The inversion's AVX2 form on the CPUs where the vector code takes its AVX2 kernel.
  const bool avx2 = kernel == VectorKernel::kAvx2;
  // The vector code takes moduli of up to kVectorExpLargest bytes.
  if (kernel != VectorKernel::kNone && k <= kVectorExpLargest) {
    VectorArithmetic arithmetic(kernel, ctx.get(), n, e, k);
    return arithmetic.ok() &&
           blinded_with(arithmetic, key, ctx.get(), n, block, result, k, avx2);
  }
#else
  const bool avx2 = false;
#endif
  OpenSslArithmetic arithmetic(ctx.get(), n, e);
  return arithmetic.ok() && blinded_with(arithmetic, key, ctx.get(), n, block, result, k, avx2);
}

}  // namespace kwrsa
