// SPDX-License-Identifier: Apache-2.0
// One batch's update of the inversion in radix 2^30 with AVX2 (safegcd_avx2.h): the four rows
// f, d, g and e in the four 64-bit lanes of one vector. Built with AVX2 enabled; called only
// where CPUID tells AVX2 and the system keeps the wide registers. It uses nothing but the
// intrinsics, so that no inline function shared with the code built without AVX2 is compiled
// here, where the linker could pick this copy of it for a CPU without AVX2.
#include "transforms/safegcd_avx2.h"

#include <immintrin.h>

namespace kwrsa::safegcd {

void update_interleaved_avx2(std::int32_t *x, const std::int32_t c[6], const std::int32_t *m,
                             std::size_t n) {
  // Lane k of a product takes the low 32 bits of lane k of each factor, signed (vpmuldq): the
  // lanes are the rows f, d, g and e, and the limb i of f, d, g, e is x[4 i .. 4 i + 3].
  const __m256i a = _mm256_setr_epi64x(c[0], c[0], c[2], c[2]);  // u, u, q, q
  const __m256i b = _mm256_setr_epi64x(c[1], c[1], c[3], c[3]);  // v, v, r, r
  const __m256i k = _mm256_setr_epi64x(0, c[4], 0, c[5]);         // 0, md, 0, me
  const __m256i low = _mm256_set1_epi64x((1 << 30) - 1);
  // Each lane holds its row's sum plus 2^62, which keeps it in [0, 2^64) (|sum| < 2^62), so that
  // a logical shift by 30 gives the carry plus 2^32: adding 2^62 - 2^32 with the next limb's
  // products puts the offset back. The first limb's carry is 0, plus its offset.
  const __m256i bias = _mm256_set1_epi64x((std::int64_t{1} << 62) - (std::int64_t{1} << 32));
  const __m256i pack = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  __m256i carry = _mm256_set1_epi64x(std::int64_t{1} << 32);
  for (std::size_t i = 0; i < n; ++i) {
    const __m256i limbs =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x + 4 * i)));
    const __m256i fd = _mm256_shuffle_epi32(limbs, 0x50);  // f, f, d, d in each half: f d f d
    const __m256i ge = _mm256_shuffle_epi32(limbs, 0xFA);  // g, g, e, e in each half: g e g e
    const __m256i mi = _mm256_set1_epi32(m[i]);
    __m256i sum = _mm256_add_epi64(_mm256_mul_epi32(a, fd), _mm256_mul_epi32(b, ge));
    sum = _mm256_add_epi64(sum, _mm256_add_epi64(_mm256_mul_epi32(k, mi), bias));
    sum = _mm256_add_epi64(sum, carry);
    // The lowest 30 bits of each sum are 0 for i = 0 (the rows divide exactly); limb i - 1 of
    // the result otherwise.
    if (i > 0) {
      const __m256i out = _mm256_permutevar8x32_epi32(_mm256_and_si256(sum, low), pack);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(x + 4 * (i - 1)), _mm256_castsi256_si128(out));
    }
    carry = _mm256_srli_epi64(sum, 30);
  }
  // The top limbs: the last carries, whose offset 2^32 the low 32 bits do not see.
  const __m256i top = _mm256_permutevar8x32_epi32(carry, pack);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(x + 4 * (n - 1)), _mm256_castsi256_si128(top));
}

}  // namespace kwrsa::safegcd
