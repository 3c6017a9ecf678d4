// SPDX-License-Identifier: Apache-2.0
// The constant-time inversion (safegcd.h) as 32-bit x86 code, without a C library, as
// vector_exp_32.cpp runs the vector kernel: its scalar form in radix 2^30, or with
// KWRSA_KERNEL_AVX2 the AVX2 form (safegcd_avx2.h), the 32-bit DLL's two. Each case is written as
// one line, "m x inverse" in hexadecimal, the inverse "-" where none was found, for
// check_inverse_32.sh to compare with Python's pow(x, -1, m). The argument chooses the cases:
//   (none)   every length of kLengths, each value with x marked undefined before the call, run
//            under valgrind's x86 memcheck, which then reports any branch or memory address x
//            decides (valgrind's x86 guest has no AVX: for the scalar build).
//   trace    the same cases, each call between two getpid calls whose arguments mark it
//            (kMarkStart with the length and the value's number, kMarkEnd), for the tracer
//            (trace_32.cpp) to step through: the traces of one length must be identical.
#include "transforms/safegcd.h"

#ifdef KWRSA_KERNEL_AVX2
#include "transforms/safegcd_avx2.h"
#endif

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

using Engine = kwrsa::safegcd::Engine<kwrsa::safegcd::Radix30>;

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

// Moduli of 1 and 4 bytes (one limb), 8 (the top limb's one bit past a limb: 64 + 1 bits in
// three limbs), 15 (120 bits, four whole limbs and a fifth for the sign), and 128 (1024 bits);
// the values: 1, the modulus less 1, 2, and two with nothing special about their bits.
constexpr size_t kLengths[] = {1, 4, 8, 15, 128};
constexpr size_t kLongest = 128, kValues = 5;
constexpr long kMarkStart = 0x4b575231, kMarkEnd = 0x4b575232;  // the tracer's too
unsigned char m[kLongest], x[kLongest], out[kLongest];
char line[3 * (2 * kLongest + 1)];
uint64_t workspace[(13 * 35 * 4) / 8 + 1];  // Engine::interleaved_workspace_size(128), with room

// Fixed bytes with nothing special about them (splitmix64 from seed).
void fill(unsigned char *to, size_t len, uint64_t seed) {
  for (size_t i = 0; i < len; ++i) {
    uint64_t z = (seed += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    to[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
}

void make_case(size_t len, size_t value) {
  if (len == 0) return;
  fill(m, len, 7 * len);
  m[0] |= 0x80;
  m[len - 1] |= 1;
  for (size_t i = 0; i < len; ++i) x[i] = 0;
  if (value == 0) {
    x[len - 1] = 1;
  } else if (value == 1) {
    for (size_t i = 0; i < len; ++i) x[i] = m[i];
    x[len - 1] = static_cast<unsigned char>(x[len - 1] - 1);  // m is odd
  } else if (value == 2) {
    x[len - 1] = 2;
  } else {
    fill(x, len, 11 * len + value);
    x[0] = static_cast<unsigned char>(x[0] & 0x7F);  // below m, whose top bit is set
  }
}

size_t hex(char *to, const unsigned char *from, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    to[2 * i] = "0123456789abcdef"[from[i] >> 4];
    to[2 * i + 1] = "0123456789abcdef"[from[i] & 15];
  }
  return 2 * len;
}

void write_case(size_t len, bool found) {
  size_t at = hex(line, m, len);
  line[at++] = ' ';
  at += hex(line + at, x, len);
  line[at++] = ' ';
  if (found) {
    at += hex(line + at, out, len);
  } else {
    line[at++] = '-';
  }
  line[at++] = '\n';
  write_out(line, at);
}

bool invert(size_t len) {
#ifdef KWRSA_KERNEL_AVX2
  return Engine::invert_interleaved(out, x, m, len, workspace,
                                    &kwrsa::safegcd::update_interleaved_avx2);
#else
  return Engine::invert(out, x, m, len, workspace);
#endif
}

}  // namespace

extern "C" [[noreturn]] void run(const long *stack) {
  if (Engine::interleaved_workspace_size(kLongest) > sizeof workspace) exit_with(3);
  const char *mode = stack[0] > 1 ? reinterpret_cast<char *const *>(stack + 1)[1] : "";
  const bool trace = mode[0] == 't';
  if (mode[0] != 0 && !(mode[0] == 't' && mode[1] == 'r' && mode[2] == 'a' && mode[3] == 'c' &&
                        mode[4] == 'e' && mode[5] == 0))
    exit_with(4);
  for (size_t len : kLengths) {
    for (size_t value = 0; value < kValues; ++value) {
      make_case(len, value);
      bool found;
      if (trace) {
        system_call(20, kMarkStart, static_cast<long>(len), static_cast<long>(value));  // getpid
        found = invert(len);
        system_call(20, kMarkEnd, 0, 0);
      } else {
        VALGRIND_MAKE_MEM_UNDEFINED(x, len);
        found = invert(len);  // declassified by the inversion, whether x had an inverse
        VALGRIND_MAKE_MEM_DEFINED(x, len);
        VALGRIND_MAKE_MEM_DEFINED(out, len);
      }
      write_case(len, found);
    }
  }
  exit_with(0);
}

// The entry point: the stack pointer as the system left it (argc, then argv) passed on, and the
// stack aligned to 16 bytes, as the calls below it expect.
__asm__(".globl _start\n"
        "_start:\n"
        "  xorl %ebp, %ebp\n"
        "  movl %esp, %eax\n"
        "  andl $-16, %esp\n"
        "  subl $12, %esp\n"
        "  pushl %eax\n"
        "  call run\n");
