// SPDX-License-Identifier: Apache-2.0
// The SSE2 kernel of the vector exponentiation as 32-bit x86 code, run under valgrind's x86
// memcheck without a C library: its own entry point, the write and exit system calls, and the
// memset and memcpy that a compiler may call. Each case's base, exponent and modulus are marked
// undefined for memcheck before the call, which then reports any branch or memory address they
// decide; the results, marked defined again, are written in hexadecimal, one line a case, for
// the test to compare with OpenSSL's (vector_exp_reference.cpp). Valgrind's x86 guest has no
// AVX, so the AVX2 kernel's constant flow is checked in the 64-bit build alone.
#include "freestanding/vector_exp_cases.h"
#include "transforms/vector_exp_kernel.h"

#include <valgrind/memcheck.h>

extern "C" {
void *memset(void *d, int c, size_t n) {
  auto *p = static_cast<volatile unsigned char *>(d);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(c);
  return d;
}
void *memcpy(void *d, const void *s, size_t n) {
  auto *p = static_cast<volatile unsigned char *>(d);
  const auto *q = static_cast<const unsigned char *>(s);
  for (size_t i = 0; i < n; ++i) p[i] = q[i];
  return d;
}
}

namespace {

long system_call(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
  return result;
}

[[noreturn]] void exit_with(int code) {
  for (;;) system_call(1, code, 0, 0);  // exit
}

void write_out(const char *s, size_t n) {
  while (n > 0) {
    const long done = system_call(4, 1, reinterpret_cast<long>(s), static_cast<long>(n));
    if (done <= 0) exit_with(2);
    s += done;
    n -= static_cast<size_t>(done);
  }
}

constexpr size_t kWorkspaceWords = 30000;  // kwrsa::vexp::workspace_words(2048), with room
unsigned char m[kwrsa::test::kLongestCase], base[kwrsa::test::kLongestCase],
    e[kwrsa::test::kLongestCase], out[kwrsa::test::kLongestCase];
char line[2 * kwrsa::test::kLongestCase + 1];
uint64_t workspace[kWorkspaceWords];

}  // namespace

extern "C" [[noreturn]] void run() {
  if (kwrsa::vexp::workspace_words(kwrsa::test::kLongestCase) > kWorkspaceWords) exit_with(3);
  for (size_t len : kwrsa::test::kCaseLengths) {
    const size_t elen = kwrsa::test::exponent_length(len);
    kwrsa::test::make_case(len, m, base, e);
    VALGRIND_MAKE_MEM_UNDEFINED(m, len);
    VALGRIND_MAKE_MEM_UNDEFINED(base, len);
    VALGRIND_MAKE_MEM_UNDEFINED(e, elen);
    kwrsa::vexp::power_sse2(out, base, e, elen, m, len, workspace);
    VALGRIND_MAKE_MEM_DEFINED(out, len);
    for (size_t i = 0; i < len; ++i) {
      line[2 * i] = "0123456789abcdef"[out[i] >> 4];
      line[2 * i + 1] = "0123456789abcdef"[out[i] & 15];
    }
    line[2 * len] = '\n';
    write_out(line, 2 * len + 1);
  }
  exit_with(0);
}

// The entry point: the stack aligned to 16 bytes, as the calls below it expect.
__asm__(".globl _start\n"
        "_start:\n"
        "  xorl %ebp, %ebp\n"
        "  andl $-16, %esp\n"
        "  call run\n");
