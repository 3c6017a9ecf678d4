// SPDX-License-Identifier: Apache-2.0
// Which exponentiation the 64-bit DLLs' OpenSSL takes for RSA's CRT halves on this CPU: the
// CPU's own report beside OpenSSL's decisions, read from the same OpenSSL (statically linked,
// as in the DLL). Built twice: as the DLL is, and with openssl_no_avx512.cpp, as the benchmarks'
// DLL without AVX-512 is. Prints one "name value" line each:
//   cpu_avx512ifma     the CPU has AVX-512 F, DQ, VL and IFMA (1) or not (0)
//   cpu_avxifma        the CPU has AVX-IFMA
//   cpu_mulx_adx       the CPU has BMI1, BMI2 and ADX
//   openssl_avx512ifma OpenSSL's RSAZ AVX-512 IFMA code runs for 1024- and 2048-bit halves
//   openssl_avxifma    OpenSSL's RSAZ AVX-IFMA code does (where the AVX-512 one does not)
//   openssl_mulx_adx   OpenSSL's bn_mul_mont, bn_mul_mont_gather5 and bn_power5 take their
//                      mulx/adx code
#include <openssl/crypto.h>

#include <cstdio>
#ifdef _MSC_VER
#include <intrin.h>
#else
#include <cpuid.h>
#endif

extern "C" {
extern unsigned int OPENSSL_ia32cap_P[];
int ossl_rsaz_avx512ifma_eligible(void);
int ossl_rsaz_avxifma_eligible(void);
}

namespace {

// CPUID leaf 7, subleaf SUB: EAX and EBX (leaf 7 exists on every CPU with AVX2).
void leaf7(unsigned sub, unsigned &eax, unsigned &ebx) {
#ifdef _MSC_VER
  int r[4];
  __cpuidex(r, 7, static_cast<int>(sub));
  eax = static_cast<unsigned>(r[0]);
  ebx = static_cast<unsigned>(r[1]);
#else
  unsigned ecx = 0, edx = 0;
  if (!__get_cpuid_count(7, sub, &eax, &ebx, &ecx, &edx)) eax = ebx = 0;
#endif
}

}  // namespace

int main() {
  // Whatever OpenSSL's first use does, as the DLL's first call would.
  if (OPENSSL_init_crypto(0, nullptr) != 1) return 1;
  unsigned a7 = 0, b7 = 0, a71 = 0, b71 = 0;
  leaf7(0, a7, b7);
  leaf7(1, a71, b71);
  const unsigned ifma = 1u << 16 | 1u << 17 | 1u << 21 | 1u << 31;
  // BMI1, BMI2 and ADX: the bits of word 2 (leaf 7's EBX) that x86_64-mont5.pl tests for its
  // mulx/adx code (x86_64-mont.pl tests the last two).
  const unsigned mulx_adx = 1u << 3 | 1u << 8 | 1u << 19;
  std::printf("cpu_avx512ifma %d\n", (b7 & ifma) == ifma);
  std::printf("cpu_avxifma %d\n", (a71 & 1u << 23) != 0);
  std::printf("cpu_mulx_adx %d\n", (b7 & mulx_adx) == mulx_adx);
  std::printf("openssl_avx512ifma %d\n", ossl_rsaz_avx512ifma_eligible() != 0);
  std::printf("openssl_avxifma %d\n",
              ossl_rsaz_avx512ifma_eligible() == 0 && ossl_rsaz_avxifma_eligible() != 0);
  std::printf("openssl_mulx_adx %d\n", (OPENSSL_ia32cap_P[2] & mulx_adx) == mulx_adx);
  return 0;
}
