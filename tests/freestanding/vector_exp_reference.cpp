// SPDX-License-Identifier: Apache-2.0
// OpenSSL's BN_mod_exp_mont_consttime of the cases of vector_exp_cases.h, one line a case in
// hexadecimal, as the freestanding 32-bit program writes its own: the argument chooses the cases
// as the program's does (none, edges, trace, trace-small, trace-radix, trace-public,
// trace-product, the last by BN_mod_mul); edges-named names each line of edges.
#include "freestanding/vector_exp_cases.h"

#include <openssl/bn.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Prints reference results, one fixed-width hexadecimal line per case, for a kernel's output to be
// compared with line by line. The argument picks a case set; each case is built into three shared
// buffers, computed with OpenSSL's big numbers and printed before the next one overwrites them.
// The order of lines is therefore part of the contract. The first failure stops all further result
// lines and makes the exit status 1.
bool print_power(BN_CTX *ctx, const unsigned char *m, const unsigned char *base,
                 const unsigned char *e, std::size_t elen, std::size_t len) {
  BIGNUM *r = BN_new();
  BIGNUM *bm = BN_bin2bn(m, static_cast<int>(len), nullptr);
  BIGNUM *bb = BN_bin2bn(base, static_cast<int>(len), nullptr);
  // An elen of 0 gives the number zero, so the power is 1 mod m: 1, or 0 when the modulus is 1.
  BIGNUM *be = BN_bin2bn(e, static_cast<int>(elen), nullptr);
  std::vector<unsigned char> out(len);
  // The null tests come first, so a failed allocation never reaches the arithmetic. BN_bn2binpad
  // pads with leading zeros to len bytes: a result of 1 at length 3 prints as 000001.
  const bool ok = r != nullptr && bm != nullptr && bb != nullptr && be != nullptr &&
                  BN_mod_exp_mont_consttime(r, bb, be, bm, ctx, nullptr) == 1 &&
                  BN_bn2binpad(r, out.data(), static_cast<int>(len)) >= 0;
  if (ok) {
    for (unsigned char b : out) std::printf("%02x", b);
    std::printf("\n");
  }
  BN_free(be);
  BN_free(bb);
  BN_free(bm);
  BN_free(r);
  return ok;
}

// OpenSSL's base^2 mod m, which the program's product of the base and itself gives.
bool print_square(BN_CTX *ctx, const unsigned char *m, const unsigned char *base,
                  std::size_t len) {
  BIGNUM *r = BN_new();
  BIGNUM *bm = BN_bin2bn(m, static_cast<int>(len), nullptr);
  BIGNUM *bb = BN_bin2bn(base, static_cast<int>(len), nullptr);
  std::vector<unsigned char> out(len);
  // The base may exceed the modulus, as an all-ones base does; BN_mod_mul reduces the product, so
  // it fits in len bytes.
  const bool ok = r != nullptr && bm != nullptr && bb != nullptr &&
                  BN_mod_mul(r, bb, bb, bm, ctx) == 1 &&
                  BN_bn2binpad(r, out.data(), static_cast<int>(len)) >= 0;
  if (ok) {
    for (unsigned char b : out) std::printf("%02x", b);
    std::printf("\n");
  }
  BN_free(bb);
  BN_free(bm);
  BN_free(r);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace kwrsa::test;
  const char *mode = argc > 1 ? argv[1] : "";
  BN_CTX *ctx = BN_CTX_new();
  if (ctx == nullptr) return 1;
  // Sized for the longest set; the edge cases stop at 1728 bytes.
  std::vector<unsigned char> m(kLongestCase), base(kLongestCase), e(kLongestCase);
  bool ok = true;
  const auto edge = [&](const EdgeCase &c) {
    make_edge_case(c, m.data(), base.data(), e.data());
    ok = ok && print_power(ctx, m.data(), base.data(), e.data(), c.elen, c.len);
  };
  const TraceLength *set = nullptr;
  std::size_t count = 0;
  if (std::strcmp(mode, "edges") == 0) {
    for_each_edge_case(edge);
  } else if (std::strcmp(mode, "edges-named") == 0) {  // what each line of edges is
    for_each_edge_case([](const EdgeCase &c) {
      // Indexed by enumerator value, so each table must keep the order of its enum.
      static const char *const moduli[] = {"random", "all ones", "top byte 1",
                                           "2^(8 len - 1) + 1"};
      static const char *const bases[] = {"random", "0", "1", "m - 1", "m", "m + 1", "all ones"};
      static const char *const exponents[] = {"random", "none", "1", "zeros", "all ones",
                                              "m - 1 (m's first bytes beyond 80)"};
      std::printf("length %zu, modulus %s, base %s, exponent %s of %zu bytes\n", c.len,
                  moduli[static_cast<int>(c.modulus)], bases[static_cast<int>(c.base)],
                  exponents[static_cast<int>(c.exponent)], c.elen);
    });
  } else if (trace_set(mode, &set, &count)) {
    for (std::size_t l = 0; l < count; ++l)
      for (std::size_t k = 0; k < set[l].kinds; ++k) {
        EdgeCase c = kTraceKinds[k];
        // The table's entries have length 0, for which make_edge_case writes nothing; the length
        // also enters the seed, so it is set before the case is made.
        c.len = set[l].len;
        std::size_t elen = 0;
        make_traced_case(mode, c, m.data(), base.data(), e.data(), &elen);
        // elen is 3 for trace-public and 2 for the other sets; the product ignores the exponent.
        ok = ok && (trace_product(mode)
                        ? print_square(ctx, m.data(), base.data(), c.len)
                        : print_power(ctx, m.data(), base.data(), e.data(), elen, c.len));
      }
  } else if (*mode == 0) {
    // Three lines per length, in this order: own exponent, 65537, square; 13 lengths give 39
    // lines.
    for (std::size_t len : kCaseLengths) {
      make_case(len, m.data(), base.data(), e.data());
      ok = ok && print_power(ctx, m.data(), base.data(), e.data(), exponent_length(len), len) &&
           print_power(ctx, m.data(), base.data(), kPublicExponent, sizeof kPublicExponent, len) &&
           print_square(ctx, m.data(), base.data(), len);
    }
  } else {
    ok = false;
  }
  BN_CTX_free(ctx);
  return ok ? 0 : 1;
}
