// SPDX-License-Identifier: Apache-2.0
// A kernel of the vector exponentiation as 32-bit x86 code, without a C library (runtime.h: its
// own entry point, the write, exit and getpid system calls, and the memset and memcpy that a
// compiler may call). Built for SSE2 (power_sse2) or, with KWRSA_KERNEL_AVX2, for AVX2
// (power_avx2). Each case's result is written in hexadecimal, one line a case, for the tests to
// compare with OpenSSL's (vector_exp_reference.cpp, which takes the same argument). The argument
// chooses the cases:
//   (none)   the cases of vector_exp_cases.h, run under valgrind's x86 memcheck, with each
//            case's base, exponent and modulus marked undefined before the call: memcheck then
//            reports any branch or memory address they decide; then the same base and modulus by
//            the public exponent's form, whose exponent (65537) decides its steps, and the
//            base times itself by the product, three lines a case. Valgrind's x86 guest has no
//            AVX, so this is for the SSE2 build.
//   edges    the edge cases, run natively.
//   trace, trace-small, trace-radix, trace-public, trace-product   the traced sets of
//            vector_exp_cases.h (the last two by the public form and by the product), each
//            call between two getpid calls whose arguments mark it (kMarkStart with the length
//            and the case's number, kMarkEnd), for the tracer (trace_32.cpp) to step through.
//   trace-branch, trace-read   the first traced length's first 4 cases, with a planted leak
//            after the call and before its end mark: a loop whose count is a secret byte, or a
//            read from a table at a secret byte. The tracer must find the traces differ.
#include "freestanding/runtime.h"
#include "freestanding/vector_exp_cases.h"
#include "transforms/vector_exp_kernel.h"

#include <valgrind/memcheck.h>

#ifdef KWRSA_KERNEL_AVX2
#define KWRSA_POWER kwrsa::vexp::power_avx2
#define KWRSA_PRODUCT kwrsa::vexp::product_avx2
#else
#define KWRSA_POWER kwrsa::vexp::power_sse2
#define KWRSA_PRODUCT kwrsa::vexp::product_sse2
#endif

namespace {

using kwrsa::test::exit_with;
using kwrsa::test::kMarkEnd;
using kwrsa::test::kMarkStart;
using kwrsa::test::system_call;
using kwrsa::test::write_out;

constexpr size_t kWorkspaceWords = 30000;  // kwrsa::vexp::workspace_words(2048), with room
unsigned char m[kwrsa::test::kLongestCase], base[kwrsa::test::kLongestCase],
    e[kwrsa::test::kLongestCase], out[kwrsa::test::kLongestCase];
char line[2 * kwrsa::test::kLongestCase + 1];
uint64_t workspace[kWorkspaceWords];
static_assert(kwrsa::test::kLongestEdge <= kwrsa::test::kLongestCase, "buffers for every case");
volatile unsigned char leak_table[256 * 64];
volatile unsigned leak_sink;

void write_result(size_t len) {
  for (size_t i = 0; i < len; ++i) {
    line[2 * i] = "0123456789abcdef"[out[i] >> 4];
    line[2 * i + 1] = "0123456789abcdef"[out[i] & 15];
  }
  line[2 * len] = '\n';
  write_out(line, 2 * len + 1);
}

// The planted leaks: a byte that differs between the traced cases decides a loop's count or a
// table's address, 64 bytes (a cache line) apart.
unsigned secret_byte(size_t len) { return base[len - 1] ^ e[0] ^ m[0]; }
void leak_by_branch(size_t len) {
  for (unsigned i = 0; i < (secret_byte(len) & 7); ++i) leak_sink = i;
}
void leak_by_read(size_t len) { leak_sink = leak_table[64 * secret_byte(len)]; }

void run_traced(const char *mode, const kwrsa::test::TraceLength *set, size_t count,
                void (*leak)(size_t)) {
  const bool open = kwrsa::test::trace_public(mode), product = kwrsa::test::trace_product(mode);
  for (size_t l = 0; l < count; ++l) {
    const size_t len = set[l].len;
    for (size_t k = 0; k < set[l].kinds; ++k) {
      kwrsa::test::EdgeCase c = kwrsa::test::kTraceKinds[k];
      c.len = len;
      size_t elen = 0;
      kwrsa::test::make_traced_case(mode, c, m, base, e, &elen);
      system_call(20, kMarkStart, static_cast<long>(len), static_cast<long>(k));  // getpid
      if (product)
        KWRSA_PRODUCT(out, base, base, m, len, workspace);
      else
        KWRSA_POWER(out, base, e, elen, m, len, workspace, open);
      if (leak != nullptr) leak(len);
      system_call(20, kMarkEnd, 0, 0);
      write_result(len);
    }
  }
}

}  // namespace

extern "C" [[noreturn]] void run(const long *stack) {
  if (kwrsa::vexp::workspace_words(kwrsa::test::kLongestCase) > kWorkspaceWords) exit_with(3);
  const char *mode = stack[0] > 1 ? reinterpret_cast<char *const *>(stack + 1)[1] : "";
  const kwrsa::test::TraceLength *set;
  size_t count;
  // The planted leaks at the first length, with its first 4 kinds.
  constexpr kwrsa::test::TraceLength kLeakSet[] = {{kwrsa::test::kTraceSet[0].len, 4}};
  if (kwrsa::test::trace_set(mode, &set, &count)) {
    run_traced(mode, set, count, nullptr);
  } else if (kwrsa::test::same_text(mode, "trace-branch")) {
    run_traced(mode, kLeakSet, 1, leak_by_branch);
  } else if (kwrsa::test::same_text(mode, "trace-read")) {
    run_traced(mode, kLeakSet, 1, leak_by_read);
  } else if (kwrsa::test::same_text(mode, "edges")) {
    kwrsa::test::for_each_edge_case([](const kwrsa::test::EdgeCase &c) {
      kwrsa::test::make_edge_case(c, m, base, e);
      KWRSA_POWER(out, base, e, c.elen, m, c.len, workspace);
      write_result(c.len);
    });
  } else if (kwrsa::test::same_text(mode, "")) {
    for (size_t len : kwrsa::test::kCaseLengths) {
      const size_t elen = kwrsa::test::exponent_length(len);
      kwrsa::test::make_case(len, m, base, e);
      VALGRIND_MAKE_MEM_UNDEFINED(m, len);
      VALGRIND_MAKE_MEM_UNDEFINED(base, len);
      VALGRIND_MAKE_MEM_UNDEFINED(e, elen);
      KWRSA_POWER(out, base, e, elen, m, len, workspace);
      VALGRIND_MAKE_MEM_DEFINED(out, len);
      write_result(len);
      // The public form: the base and the modulus still undefined, its exponent not.
      KWRSA_POWER(out, base, kwrsa::test::kPublicExponent, sizeof kwrsa::test::kPublicExponent, m,
                  len, workspace, true);
      VALGRIND_MAKE_MEM_DEFINED(out, len);
      write_result(len);
      // The product of the base and itself, both factors and the modulus undefined.
      KWRSA_PRODUCT(out, base, base, m, len, workspace);
      VALGRIND_MAKE_MEM_DEFINED(out, len);
      write_result(len);
    }
  } else {
    exit_with(4);
  }
  exit_with(0);
}
