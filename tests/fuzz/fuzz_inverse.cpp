// SPDX-License-Identifier: Apache-2.0
// The constant-time inversion under libFuzzer, beside OpenSSL's BN_mod_inverse: the input's
// first half is the modulus (made odd), its second half the value, both big-endian, of up to
// 2048 bytes (16384 bits, the largest modulus the library takes). Every radix, and radix 2^30's
// AVX2 form where the CPU runs it, must find an inverse exactly where OpenSSL finds one, and the
// same one.
#include "transforms/safegcd.h"
#include "transforms/safegcd_avx2.h"
#include "transforms/vector_exp.h"

#include <openssl/bn.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t kLargest = 2048;

template <class R>
void compare(const std::vector<unsigned char> &m, const std::vector<unsigned char> &x,
             const BIGNUM *expected,
             typename kwrsa::safegcd::Engine<R>::Update interleaved = nullptr) {
  using Engine = kwrsa::safegcd::Engine<R>;
  std::vector<std::uint64_t> workspace(Engine::interleaved_workspace_size(m.size()) / 8 + 1);
  std::vector<unsigned char> out(m.size());
  const bool found =
      interleaved != nullptr
          ? Engine::invert_interleaved(out.data(), x.data(), m.data(), m.size(), workspace.data(),
                                       interleaved)
          : Engine::invert(out.data(), x.data(), m.data(), m.size(), workspace.data());
  if (found != (expected != nullptr)) std::abort();
  if (!found) return;
  std::vector<unsigned char> want(m.size());
  if (BN_bn2binpad(expected, want.data(), static_cast<int>(want.size())) < 0 || out != want)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::size_t len = size / 2 < kLargest ? size / 2 : kLargest;
  if (len == 0) return 0;
  std::vector<unsigned char> m(data, data + len), x(data + len, data + 2 * len);
  m[len - 1] |= 1;
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *bm = BN_bin2bn(m.data(), static_cast<int>(len), nullptr);
  BIGNUM *bx = BN_bin2bn(x.data(), static_cast<int>(len), nullptr);
  if (ctx == nullptr || bm == nullptr || bx == nullptr) std::abort();
  // The inversion takes moduli above 1; OpenSSL's answer for 1 is 0, which is no inverse.
  BIGNUM *expected = BN_is_one(bm) ? nullptr : BN_mod_inverse(nullptr, bx, bm, ctx);
  compare<kwrsa::safegcd::Radix30>(m, x, expected);
  static const bool avx2 = kwrsa::vector_kernel() == kwrsa::VectorKernel::kAvx2;
  if (avx2)
    compare<kwrsa::safegcd::Radix30>(m, x, expected, &kwrsa::safegcd::update_interleaved_avx2);
#ifdef KWRSA_SAFEGCD_RADIX62
  compare<kwrsa::safegcd::Radix62>(m, x, expected);
#endif
  BN_free(expected);
  BN_free(bx);
  BN_free(bm);
  BN_CTX_free(ctx);
  return 0;
}
