// SPDX-License-Identifier: Apache-2.0
#include "transforms/modular_inverse.h"

#include "transforms/safegcd.h"

#if defined(KWRSA_VECTOR_EXP) && defined(KWRSA_VECTOR_EXP_AVX2) && !defined(KWRSA_SAFEGCD_RADIX62)
// The 32-bit DLL, whose vector code tells whether the CPU runs AVX2.
#define KWRSA_INVERSE_AVX2 1
#include "transforms/safegcd_avx2.h"
#endif

namespace kwrsa {
namespace {

#ifdef KWRSA_SAFEGCD_RADIX62
using Platform = safegcd::Engine<safegcd::Radix62>;
#else
using Platform = safegcd::Engine<safegcd::Radix30>;
#endif

}  // namespace

std::size_t modular_inverse_workspace(std::size_t len) {
#ifdef KWRSA_INVERSE_AVX2
  // The size is asked for without the avx2 flag, so this one number has to serve both forms: the
  // interleaved one and the plain invert that runs when avx2 is false.
  return Platform::interleaved_workspace_size(len);
#else
  return Platform::workspace_size(len);
#endif
}

// The numbers are len bytes each, big-endian. On false, blinded_with draws a new r and tries
// again, up to kDraws times.
bool modular_inverse(unsigned char *out, const unsigned char *x, const unsigned char *m,
                     std::size_t len, void *workspace, bool avx2) {
#ifdef KWRSA_INVERSE_AVX2
  // The caller must have checked the CPU: AVX2 instructions fault where it lacks them.
  if (avx2)
    return Platform::invert_interleaved(out, x, m, len, workspace,
                                        &safegcd::update_interleaved_avx2);
#else
  (void)avx2;
#endif
  return Platform::invert(out, x, m, len, workspace);
}

}  // namespace kwrsa
