// SPDX-License-Identifier: Apache-2.0
#include "transforms/vector_exp.h"

#include "base64/constant_time.h"
#include "transforms/vector_exp_kernel.h"


#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define KWRSA_VECTOR_EXP_X86 1
#if defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace kwrsa {
namespace {

#ifdef KWRSA_VECTOR_EXP_X86
void cpuid(unsigned leaf, unsigned sub, unsigned r[4]) {
#if defined(_MSC_VER) && !defined(__clang__)
  int v[4];
  __cpuidex(v, static_cast<int>(leaf), static_cast<int>(sub));
  for (int i = 0; i < 4; ++i) r[i] = static_cast<unsigned>(v[i]);
#else
  __cpuid_count(leaf, sub, r[0], r[1], r[2], r[3]);
#endif
}

// The state components the system saves at a switch (XCR0), for a CPU with OSXSAVE.
unsigned long long saved_state() {
#if defined(_MSC_VER) && !defined(__clang__)
  return _xgetbv(0);
#else
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
#endif
}

VectorKernel detect() {
  unsigned r[4];
  cpuid(0, 0, r);
  const unsigned highest = r[0];
  cpuid(1, 0, r);
  const bool sse2 = (r[3] >> 26) & 1, osxsave = (r[2] >> 27) & 1, avx = (r[2] >> 28) & 1;
  if (!sse2) return VectorKernel::kNone;
  // AVX2 also needs the system to save the XMM and YMM registers (XCR0 bits 1 and 2).
  if (highest >= 7 && osxsave && avx && (saved_state() & 6) == 6) {
    cpuid(7, 0, r);
    if ((r[1] >> 5) & 1) return VectorKernel::kAvx2;
  }
  return VectorKernel::kSse2;
}
#endif

}  // namespace

VectorKernel vector_kernel() {
#ifdef KWRSA_VECTOR_EXP_X86
  // Asked of the CPU at every call of this function, as the library keeps nothing between
  // calls: the library's calls ask it once each (rsa_method.h), as under a hypervisor that traps
  // CPUID each asking costs microseconds.
  return detect();
#else
  return VectorKernel::kNone;
#endif
}

std::size_t vector_exp_radix_bits(std::size_t len) { return vexp::radix_bits(len); }

std::size_t vector_exp_workspace(std::size_t len, bool open) {
  return vexp::workspace_words(len, open) * sizeof(std::uint64_t);
}

bool vector_mod_exp_with(VectorKernel kernel, bool open, unsigned char *out,
                         const unsigned char *base, const unsigned char *e, std::size_t elen,
                         const unsigned char *m, std::size_t len, void *workspace,
                         const unsigned char *rr) {
  if (len == 0 || len > kVectorExpLargest) return false;
  // Public for the primes of a key: they are odd, and len is their length.
  const unsigned fit = static_cast<unsigned>(m[0] != 0) & (m[len - 1] & 1u);
  if (ct::declassify(fit) == 0) return false;
  auto *words = static_cast<std::uint64_t *>(workspace);
  if (kernel == VectorKernel::kSse2) {
    vexp::power_sse2(out, base, e, elen, m, len, words, open, rr);
    return true;
  }
  if (kernel == VectorKernel::kAvx2) {
    vexp::power_avx2(out, base, e, elen, m, len, words, open, rr);
    return true;
  }
  return false;
}

bool vector_mod_mul_with(VectorKernel kernel, unsigned char *out, const unsigned char *a,
                         const unsigned char *b, const unsigned char *m, std::size_t len,
                         void *workspace, const unsigned char *rr) {
  if (len == 0 || len > kVectorExpLargest) return false;
  // The modulus's fit is public, as for an exponentiation.
  const unsigned fit = static_cast<unsigned>(m[0] != 0) & (m[len - 1] & 1u);
  if (ct::declassify(fit) == 0) return false;
  auto *words = static_cast<std::uint64_t *>(workspace);
  if (kernel == VectorKernel::kSse2) {
    vexp::product_sse2(out, a, b, m, len, words, rr);
    return true;
  }
  if (kernel == VectorKernel::kAvx2) {
    vexp::product_avx2(out, a, b, m, len, words, rr);
    return true;
  }
  return false;
}

}  // namespace kwrsa
