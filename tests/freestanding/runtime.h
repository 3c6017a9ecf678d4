// SPDX-License-Identifier: Apache-2.0
// What a freestanding 32-bit x86 test program needs without a C library: the memset and memcpy
// that a compiler may call, the write, exit and getpid system calls (int 0x80), the marks the
// tracer (trace_32.cpp) looks for around a traced call, and the entry point, which calls the
// program's extern "C" run(stack) with the stack as the system left it (argc, then argv).
// Included once, by the program's only source file.
#ifndef KWRSA_TESTS_FREESTANDING_RUNTIME_H
#define KWRSA_TESTS_FREESTANDING_RUNTIME_H

#include <stddef.h>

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

namespace kwrsa::test {

inline long system_call(long number, long a, long b, long c) {
  long result;
  __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory");
  return result;
}

[[noreturn]] inline void exit_with(int code) {
  for (;;) system_call(1, code, 0, 0);  // exit
}

inline void write_out(const char *s, size_t n) {
  while (n > 0) {
    const long done = system_call(4, 1, reinterpret_cast<long>(s), static_cast<long>(n));
    if (done <= 0) exit_with(2);
    s += done;
    n -= static_cast<size_t>(done);
  }
}

// A traced call lies between getpid(kMarkStart, a, b) and getpid(kMarkEnd), a and b naming it.
constexpr long kMarkStart = 0x4b575231, kMarkEnd = 0x4b575232;

}  // namespace kwrsa::test

// The entry point: the stack pointer as the system left it passed on, and the stack aligned to
// 16 bytes, as the calls below it expect.
__asm__(".globl _start\n"
        "_start:\n"
        "  xorl %ebp, %ebp\n"
        "  movl %esp, %eax\n"
        "  andl $-16, %esp\n"
        "  subl $12, %esp\n"
        "  pushl %eax\n"
        "  call run\n");

#endif
