// SPDX-License-Identifier: Apache-2.0
// Modular exponentiation of secret numbers in constant flow, by the library's own vector code:
// Montgomery multiplication in radix 2^26..2^28 with SSE2 or AVX2 (vector_exp_kernel.h says
// how), a fixed window of 5 bits, and the whole table of powers read at every step. It serves
// the 32-bit DLL, whose OpenSSL has no vector exponentiation (rsa_method.h plugs it in).
#ifndef KWRSA_TRANSFORMS_VECTOR_EXP_H
#define KWRSA_TRANSFORMS_VECTOR_EXP_H

#include <cstddef>

namespace kwrsa {

enum class VectorKernel { kNone, kSse2, kAvx2 };

// The widest kernel this CPU and system run (CPUID, and for AVX2 the registers the system
// saves): kNone on a CPU without SSE2 or a build for another architecture.
VectorKernel vector_kernel();

// The longest modulus taken, in bytes: 16384 bits.
constexpr std::size_t kVectorExpLargest = 2048;

// Bytes of working memory for a modulus of len bytes (at most kVectorExpLargest): for a secret
// exponent, or (open) for the public exponent's form and for vector_mod_mul_with, which need no
// table of powers.
std::size_t vector_exp_workspace(std::size_t len, bool open = false);

// out = base^e mod m by the given kernel: base, m and out of len big-endian bytes, e of elen.
// The base need not be below m. true with the result written, for 1 <= len <=
// kVectorExpLargest, m odd with a first byte that is not zero, and a kernel that this CPU runs;
// false otherwise, with out untouched. workspace holds vector_exp_workspace(len) bytes and is
// left holding secrets for its owner to cleanse. Constant in flow for base, e and m: what it
// tells by its time, its branches and its memory addresses is len, elen and whether m was odd
// with a first byte that is not zero (as every prime of an RSA key of len bytes is).
bool vector_mod_exp(VectorKernel kernel, unsigned char *out, const unsigned char *base,
                    const unsigned char *e, std::size_t elen, const unsigned char *m,
                    std::size_t len, void *workspace);

// As vector_mod_exp, for a public exponent (an RSA key's e): e's bits decide the steps, a
// square for each bit from its first one and a product for each one, as many as OpenSSL's own
// exponentiation by it makes, and with less workspace: vector_exp_workspace(len, true) bytes.
// Constant in flow for base and m: what it tells beyond len, elen and the fit of m is e.
bool vector_mod_exp_public(VectorKernel kernel, unsigned char *out, const unsigned char *base,
                           const unsigned char *e, std::size_t elen, const unsigned char *m,
                           std::size_t len, void *workspace);

// As vector_mod_exp (open false) or vector_mod_exp_public (open true) with a kernel that
// vector_kernel() gave in this call, which it does not ask of the CPU again: where a hypervisor
// traps CPUID, each costs microseconds, and a call makes several exponentiations. rr, if not
// null, is R^2 mod m in len big-endian bytes (R = 2^vector_exp_radix_bits(len)), for a caller to
// whom m is public: a division by m makes it for less than the constant-flow steps that make it
// otherwise. workspace holds vector_exp_workspace(len, open) bytes.
bool vector_mod_exp_with(VectorKernel kernel, bool open, unsigned char *out,
                         const unsigned char *base, const unsigned char *e, std::size_t elen,
                         const unsigned char *m, std::size_t len, void *workspace,
                         const unsigned char *rr = nullptr);

// out = a b mod m by a kernel that vector_kernel() gave, for a and b of len big-endian bytes
// (any values, reduced or not), m as for vector_mod_exp; rr as for vector_mod_exp_with. true with
// out written, false (out untouched) where vector_mod_exp would refuse m, len or the kernel.
// workspace holds vector_exp_workspace(len, true) bytes, left holding secrets. Constant in flow
// for a, b and m: it tells len and the fit of m.
bool vector_mod_mul_with(VectorKernel kernel, unsigned char *out, const unsigned char *a,
                         const unsigned char *b, const unsigned char *m, std::size_t len,
                         void *workspace, const unsigned char *rr = nullptr);

// The bits of the Montgomery radix R for a modulus of len bytes (at most kVectorExpLargest).
std::size_t vector_exp_radix_bits(std::size_t len);

}  // namespace kwrsa

#endif
