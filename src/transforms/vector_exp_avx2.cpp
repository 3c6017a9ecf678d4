// SPDX-License-Identifier: Apache-2.0
// The exponentiation's kernel with AVX2: four 64-bit lanes per vector. Built with AVX2 enabled;
// called only where CPUID tells AVX2 and the system keeps the wide registers.
#include <immintrin.h>

#include "transforms/vector_exp_kernel.h"

namespace kwrsa::vexp {
namespace {

struct Avx2 {
  using V = __m256i;
  static constexpr size_t kLanes = 4;
  static V zero() { return _mm256_setzero_si256(); }
  static V load(const uint64_t *p) { return _mm256_load_si256(reinterpret_cast<const V *>(p)); }
  static V loadu(const uint64_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const V *>(p));
  }
  static void store(uint64_t *p, V x) { _mm256_store_si256(reinterpret_cast<V *>(p), x); }
  static V broadcast(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static V mul(V a, V b) { return _mm256_mul_epu32(a, b); }  // low 32 bits of each lane
  static V add(V a, V b) { return _mm256_add_epi64(a, b); }
  static V andv(V a, V b) { return _mm256_and_si256(a, b); }
  static V orv(V a, V b) { return _mm256_or_si256(a, b); }
};

}  // namespace

void power_avx2(unsigned char *out, const unsigned char *base, const unsigned char *e,
                size_t elen, const unsigned char *m, size_t len, uint64_t *workspace,
                bool open, const unsigned char *given_rr) {
  Engine<Avx2>::power(out, base, e, elen, m, len, workspace, open, given_rr);
  // Leaves the upper halves of the registers clean for SSE code that follows.
  _mm256_zeroupper();
}

void product_avx2(unsigned char *out, const unsigned char *a, const unsigned char *b,
                  const unsigned char *m, size_t len, uint64_t *workspace,
                  const unsigned char *given_rr) {
  Engine<Avx2>::product(out, a, b, m, len, workspace, given_rr);
  _mm256_zeroupper();
}

}  // namespace kwrsa::vexp
