// SPDX-License-Identifier: Apache-2.0
// The exponentiation's kernel with SSE2: two 64-bit lanes per vector. Built with SSE2 enabled
// (which a 32-bit build does not assume); called only where CPUID tells SSE2.
#include <emmintrin.h>

#include "transforms/vector_exp_kernel.h"

namespace kwrsa::vexp {
namespace {

struct Sse2 {
  using V = __m128i;
  static constexpr size_t kLanes = 2;
  static V zero() { return _mm_setzero_si128(); }
  static V load(const uint64_t *p) { return _mm_load_si128(reinterpret_cast<const V *>(p)); }
  static V loadu(const uint64_t *p) { return _mm_loadu_si128(reinterpret_cast<const V *>(p)); }
  static void store(uint64_t *p, V x) { _mm_store_si128(reinterpret_cast<V *>(p), x); }
  static V broadcast(uint32_t x) { return _mm_set1_epi32(static_cast<int>(x)); }
  static V mul(V a, V b) { return _mm_mul_epu32(a, b); }  // low 32 bits of each lane
  static V add(V a, V b) { return _mm_add_epi64(a, b); }
  static V andv(V a, V b) { return _mm_and_si128(a, b); }
  static V orv(V a, V b) { return _mm_or_si128(a, b); }
};

}  // namespace

void power_sse2(unsigned char *out, const unsigned char *base, const unsigned char *e,
                size_t elen, const unsigned char *m, size_t len, uint64_t *workspace,
                bool open, const unsigned char *given_rr) {
  Engine<Sse2>::power(out, base, e, elen, m, len, workspace, open, given_rr);
}

void product_sse2(unsigned char *out, const unsigned char *a, const unsigned char *b,
                  const unsigned char *m, size_t len, uint64_t *workspace,
                  const unsigned char *given_rr) {
  Engine<Sse2>::product(out, a, b, m, len, workspace, given_rr);
}

}  // namespace kwrsa::vexp
