// SPDX-License-Identifier: Apache-2.0
// vector_mod_exp and vector_mod_exp_public, which ask the CPU whether it runs the kernel given:
// a file of their own, so that the DLL, whose calls use vector_mod_exp_with alone, does not carry
// them (the linker takes a static library's objects only where a symbol is called for).
#include "transforms/vector_exp.h"

namespace kwrsa {
namespace {

// A kernel that this CPU runs: SSE2 on any that has a kernel, AVX2 on one that has AVX2.
bool runs(VectorKernel kernel) {
  const VectorKernel available = vector_kernel();
  return kernel == VectorKernel::kSse2 ? available != VectorKernel::kNone
                                       : kernel == VectorKernel::kAvx2 && available == kernel;
}

}  // namespace

bool vector_mod_exp(VectorKernel kernel, unsigned char *out, const unsigned char *base,
                    const unsigned char *e, std::size_t elen, const unsigned char *m,
                    std::size_t len, void *workspace) {
  return runs(kernel) && vector_mod_exp_with(kernel, false, out, base, e, elen, m, len, workspace);
}

bool vector_mod_exp_public(VectorKernel kernel, unsigned char *out, const unsigned char *base,
                           const unsigned char *e, std::size_t elen, const unsigned char *m,
                           std::size_t len, void *workspace) {
  return runs(kernel) && vector_mod_exp_with(kernel, true, out, base, e, elen, m, len, workspace);
}

}  // namespace kwrsa
