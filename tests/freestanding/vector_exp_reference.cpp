// SPDX-License-Identifier: Apache-2.0
// OpenSSL's BN_mod_exp_mont_consttime of the cases of vector_exp_cases.h, one line a case in
// hexadecimal, as the freestanding 32-bit program writes its own.
#include "freestanding/vector_exp_cases.h"

#include <openssl/bn.h>

#include <cstdio>
#include <vector>

int main() {
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *r = BN_new();
  if (ctx == nullptr || r == nullptr) return 1;
  for (std::size_t len : kwrsa::test::kCaseLengths) {
    const std::size_t elen = kwrsa::test::exponent_length(len);
    std::vector<unsigned char> m(len), base(len), e(elen), out(len);
    kwrsa::test::make_case(len, m.data(), base.data(), e.data());
    BIGNUM *bm = BN_bin2bn(m.data(), static_cast<int>(len), nullptr);
    BIGNUM *bb = BN_bin2bn(base.data(), static_cast<int>(len), nullptr);
    BIGNUM *be = BN_bin2bn(e.data(), static_cast<int>(elen), nullptr);
    if (bm == nullptr || bb == nullptr || be == nullptr ||
        BN_mod_exp_mont_consttime(r, bb, be, bm, ctx, nullptr) != 1 ||
        BN_bn2binpad(r, out.data(), static_cast<int>(len)) < 0)
      return 1;
    for (unsigned char b : out) std::printf("%02x", b);
    std::printf("\n");
    BN_free(be);
    BN_free(bb);
    BN_free(bm);
  }
  BN_free(r);
  BN_CTX_free(ctx);
  return 0;
}
