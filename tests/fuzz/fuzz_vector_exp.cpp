// SPDX-License-Identifier: Apache-2.0
// The vector exponentiation under libFuzzer, beside OpenSSL's BN_mod_exp_mont_consttime: the
// input's first byte is the exponent's length in bytes, the exponent follows, and the rest is
// split into the modulus (made odd, a first byte of zero made one) and the base, big-endian, of
// up to 2048 bytes each (16384 bits, the largest modulus taken). Every kernel this CPU runs must
// give OpenSSL's result, by the secret exponent's form and by the public one's, the latter also
// with R^2 mod m given as OpenSSL's division makes it; and the product of the base and that
// result BN_mod_mul's, with R^2 given and made.
#include "transforms/vector_exp.h"

#include <openssl/bn.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t elen = data[0] < size - 1 ? data[0] : size - 1;
  const std::uint8_t *e = data + 1, *rest = e + elen;
  const std::size_t left = size - 1 - elen;
  const std::size_t len = left / 2 < kwrsa::kVectorExpLargest ? left / 2 : kwrsa::kVectorExpLargest;
  if (len == 0) return 0;
  std::vector<unsigned char> m(rest, rest + len), base(rest + len, rest + 2 * len);
  m[len - 1] |= 1;
  if (m[0] == 0) m[0] = 1;

  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *bm = BN_bin2bn(m.data(), static_cast<int>(len), nullptr);
  BIGNUM *bb = BN_bin2bn(base.data(), static_cast<int>(len), nullptr);
  BIGNUM *be = BN_bin2bn(e, static_cast<int>(elen), nullptr);
  BIGNUM *r = BN_new();
  if (ctx == nullptr || bm == nullptr || bb == nullptr || be == nullptr || r == nullptr ||
      BN_mod_exp_mont_consttime(r, bb, be, bm, ctx, nullptr) != 1)
    std::abort();
  std::vector<unsigned char> want(len), out(len);
  if (BN_bn2binpad(r, want.data(), static_cast<int>(len)) < 0) std::abort();
  std::vector<unsigned char> workspace(kwrsa::vector_exp_workspace(len)), rr(len);
  BIGNUM *r2 = BN_new();
  const int rbits = static_cast<int>(2 * kwrsa::vector_exp_radix_bits(len));
  if (r2 == nullptr || BN_set_bit(r2, rbits) != 1 || BN_mod(r2, r2, bm, ctx) != 1 ||
      BN_bn2binpad(r2, rr.data(), static_cast<int>(len)) < 0)
    std::abort();
  BN_free(r2);
  std::vector<unsigned char> product(len);
  if (BN_mod_mul(r, bb, r, bm, ctx) != 1 ||
      BN_bn2binpad(r, product.data(), static_cast<int>(len)) < 0)
    std::abort();
  for (auto kernel : {kwrsa::VectorKernel::kSse2, kwrsa::VectorKernel::kAvx2}) {
    const bool runs = kernel == kwrsa::VectorKernel::kSse2
                          ? kwrsa::vector_kernel() != kwrsa::VectorKernel::kNone
                          : kwrsa::vector_kernel() == kwrsa::VectorKernel::kAvx2;
    if (!runs) continue;
    for (const auto form : {kwrsa::vector_mod_exp, kwrsa::vector_mod_exp_public})
      if (!form(kernel, out.data(), base.data(), e, elen, m.data(), len, workspace.data()) ||
          out != want)
        std::abort();
    if (!kwrsa::vector_mod_exp_with(kernel, true, out.data(), base.data(), e, elen, m.data(), len,
                                    workspace.data(), rr.data()) ||
        out != want)
      std::abort();
    for (const unsigned char *given : {static_cast<const unsigned char *>(rr.data()),
                                       static_cast<const unsigned char *>(nullptr)})
      if (!kwrsa::vector_mod_mul_with(kernel, out.data(), base.data(), want.data(), m.data(), len,
                                      workspace.data(), given) ||
          out != product)
        std::abort();
  }
  BN_free(r);
  BN_free(be);
  BN_free(bb);
  BN_free(bm);
  BN_CTX_free(ctx);
  return 0;
}
