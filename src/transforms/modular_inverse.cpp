// SPDX-License-Identifier: Apache-2.0
#include "transforms/modular_inverse.h"

#include "transforms/safegcd.h"

namespace kwrsa {
namespace {

#ifdef KWRSA_SAFEGCD_RADIX62
using Platform = safegcd::Engine<safegcd::Radix62>;
#else
using Platform = safegcd::Engine<safegcd::Radix30>;
#endif

}  // namespace

// The size follows the radix: for 256 bytes, five numbers of 34 eight-byte limbs take 1360 bytes,
// of 69 four-byte limbs 1380.
std::size_t modular_inverse_workspace(std::size_t len) { return Platform::workspace_size(len); }

// Both inputs are read into workspace before out is written, so out may be x or m.
bool modular_inverse(unsigned char *out, const unsigned char *x, const unsigned char *m,
                     std::size_t len, void *workspace) {
  return Platform::invert(out, x, m, len, workspace);
}

}  // namespace kwrsa
