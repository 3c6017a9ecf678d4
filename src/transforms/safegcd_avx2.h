// SPDX-License-Identifier: Apache-2.0
// The inversion's batch update in radix 2^30 by AVX2, for the interleaved form of
// safegcd::Engine<Radix30> (safegcd.h): the 32-bit DLL's inversion on a CPU with AVX2.
#ifndef KWRSA_TRANSFORMS_SAFEGCD_AVX2_H
#define KWRSA_TRANSFORMS_SAFEGCD_AVX2_H

#include <cstddef>
#include <cstdint>

namespace kwrsa::safegcd {

// For the n limbs in radix 2^30 of f, d, g and e, limb i of each at x[8 i], x[8 i + 2],
// x[8 i + 4] and x[8 i + 6] (the low halves of four 64-bit lanes, whose high halves it may
// write), and c = {u, v, q, r, md, me}:
//   (f, g) <- (u f + v g, q f + r g) / 2^30,
//   (d, e) <- (u d + v e + md m, q d + r e + me m) / 2^30,
// the divisions exact, every limb but the top one in [0, 2^30) after. The same arithmetic as
// Engine<Radix30>::update_fg and update_de, which also say what md and me are, with the same
// result. Only for a CPU that runs AVX2. Constant in flow: no branch or address depends on x,
// c or m.
void update_interleaved_avx2(std::int32_t *x, const std::int32_t c[6], const std::int32_t *m,
                             std::size_t n);

}  // namespace kwrsa::safegcd

#endif
