// SPDX-License-Identifier: Apache-2.0
// Microseconds per modular inversion of a random number, the library's constant-time inversion
// (in the radix its build uses, and in the 32-bit build by AVX2 where the CPU has it, as the
// library's calls take it) beside OpenSSL's constant-time BN_mod_inverse, which OpenSSL's own
// blinding uses, for moduli of 1024 to 16384 bits; natively and, cross-compiled, under Wine:
//     bench_inverse [ROUNDS [scalar]]
// Prints the median over ROUNDS (default 7) rounds, interleaving the two. With "scalar", the
// library's inversion without AVX2, as on a CPU without it.
#include "batches.h"
#include "transforms/modular_inverse.h"
#include "transforms/vector_exp.h"

#include <openssl/bn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv) {
  using kwrsa::bench::median;
  using kwrsa::bench::time_batch;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const bool avx2 = !(argc > 2 && std::strcmp(argv[2], "scalar") == 0) &&
                    kwrsa::vector_kernel() == kwrsa::VectorKernel::kAvx2;
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *n = BN_new(), *r = BN_new(), *inverse = BN_new();
  if (ctx == nullptr || n == nullptr || r == nullptr || inverse == nullptr) return 1;
  std::printf("%5s %12s %12s %16s\n", "bits", "library us", "openssl us", "openssl/library");
  for (int bits : {1024, 2048, 3072, 4096, 8192, 16384}) {
    // Any odd modulus of the size costs the same; r is drawn until it has an inverse.
    if (!BN_rand(n, bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD)) return 1;
    do {
      if (!BN_rand_range(r, n)) return 1;
    } while (BN_mod_inverse(inverse, r, n, ctx) == nullptr);
    BN_set_flags(r, BN_FLG_CONSTTIME);
    const auto len = static_cast<std::size_t>(BN_num_bytes(n));
    std::vector<unsigned char> nb(len), rb(len), out(len);
    std::vector<std::uint64_t> workspace(kwrsa::modular_inverse_workspace(len) / 8 + 1);
    BN_bn2binpad(n, nb.data(), static_cast<int>(len));
    BN_bn2binpad(r, rb.data(), static_cast<int>(len));
    // About 20 ms a batch, whatever the size.
    const int calls = std::max(2, 20000 / (bits * bits / 65536 + 1));
    std::vector<double> library, openssl;
    for (int round = 0; round < rounds; ++round) {
      library.push_back(time_batch(calls, [&] {
        return kwrsa::modular_inverse(out.data(), rb.data(), nb.data(), len, workspace.data(),
                                      avx2)
                   ? 0
                   : 1;
      }));
      openssl.push_back(time_batch(std::max(1, calls / 4), [&] {
        return BN_mod_inverse(inverse, r, n, ctx) != nullptr ? 0 : 1;
      }));
    }
    const double lib_us = median(library) * 1e6, ossl_us = median(openssl) * 1e6;
    std::printf("%5d %12.1f %12.1f %16.2f\n", bits, lib_us, ossl_us, ossl_us / lib_us);
  }
  BN_free(inverse);
  BN_free(r);
  BN_free(n);
  BN_CTX_free(ctx);
  return 0;
}
