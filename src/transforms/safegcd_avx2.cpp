// SPDX-License-Identifier: Apache-2.0
// One batch's update of the inversion in radix 2^30 with AVX2 (safegcd_avx2.h): the four rows
// f, d, g and e in the four 64-bit lanes of one vector. Built with AVX2 enabled; called only
// where CPUID tells AVX2 and the system keeps the wide registers. It uses nothing but the
// intrinsics, so that no inline function shared with the code built without AVX2 is compiled
// here, where the linker could pick this copy of it for a CPU without AVX2.
#include "transforms/safegcd_avx2.h"

#include <immintrin.h>

namespace kwrsa::safegcd {
namespace {

// A limb's four sums of products, each lane's row: with the limbs f, d, g, e of the lanes in x,
// (u f + v g, u d + v e + md m, r g + q f, r e + q d) from a = (u, u, r, r), the lanes swapped
// two by two and b = (v, v, q, q), and k = (0, md, 0, me). Each lane's sum is offset by 2^62
// less 2^32 (below, the carries).
struct Rows {
  __m256i a, b, k, offset;
  __m256i sums(const __m256i *x, std::int32_t m) const {
    const __m256i fdge = _mm256_loadu_si256(x);
    const __m256i gefd = _mm256_permute4x64_epi64(fdge, 0x4E);
    __m256i s = _mm256_add_epi64(_mm256_mul_epi32(a, fdge), _mm256_mul_epi32(b, gefd));
    s = _mm256_add_epi64(s, _mm256_add_epi64(_mm256_mul_epi32(k, _mm256_set1_epi32(m)), offset));
#if defined(__GNUC__) || defined(__clang__)
    // Keeps the compiler from adding the carry before the products, which would put three
    // additions in place of one on the path from one limb's carry to the next.
    __asm__("" : "+x"(s));
#endif
    return s;
  }
};

}  // namespace

void update_interleaved_avx2(std::int32_t *x, const std::int32_t c[6], const std::int32_t *m,
                             std::size_t n) {
  // vpmuldq multiplies the low 32 bits of each lane, signed: a limb's, or a coefficient's.
  const Rows rows{_mm256_setr_epi64x(c[0], c[0], c[3], c[3]),
                  _mm256_setr_epi64x(c[1], c[1], c[2], c[2]), _mm256_setr_epi64x(0, c[4], 0, c[5]),
                  _mm256_set1_epi64x((std::int64_t{1} << 62) - (std::int64_t{1} << 32))};
  const __m256i low = _mm256_set1_epi64x((1 << 30) - 1);
  __m256i *v = reinterpret_cast<__m256i *>(x);
  // Each lane holds its row's sum plus 2^62, which keeps it in [0, 2^64) (|sum| < 2^62), so that
  // a logical shift by 30 gives the carry plus 2^32: the next limb's sums, offset by 2^62 - 2^32,
  // take it back. The first limb's carry is 0, plus its offset; its lowest 30 bits are 0 (the
  // rows divide exactly).
  __m256i carry = _mm256_srli_epi64(
      _mm256_add_epi64(rows.sums(v, m[0]), _mm256_set1_epi64x(std::int64_t{1} << 32)), 30);
  for (std::size_t i = 1; i < n; ++i) {
    const __m256i s = _mm256_add_epi64(rows.sums(v + i, m[i]), carry);
    _mm256_storeu_si256(v + i - 1, _mm256_and_si256(s, low));
    carry = _mm256_srli_epi64(s, 30);
  }
  // The top limbs: the last carries, whose offset 2^32 their low 32 bits do not see.
  _mm256_storeu_si256(v + n - 1, carry);
}

}  // namespace kwrsa::safegcd
