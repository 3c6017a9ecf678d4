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
#include "freestanding/runtime.h"
#include "freestanding/vector_exp_cases.h"  // fill()
#include "transforms/safegcd.h"

#ifdef KWRSA_KERNEL_AVX2
#include "transforms/safegcd_avx2.h"
#endif

#include <valgrind/memcheck.h>

namespace {

using kwrsa::test::exit_with;
using kwrsa::test::fill;
using kwrsa::test::kMarkEnd;
using kwrsa::test::kMarkStart;
using kwrsa::test::system_call;
using kwrsa::test::write_out;

using Engine = kwrsa::safegcd::Engine<kwrsa::safegcd::Radix30>;

// Moduli of 1 and 4 bytes (one limb), 8 (the top limb's one bit past a limb: 64 + 1 bits in
// three limbs), 15 (120 bits, four whole limbs and a fifth for the sign), and 128 (1024 bits);
// the values: 1, the modulus less 1, 2, and two with nothing special about their bits.
constexpr size_t kLengths[] = {1, 4, 8, 15, 128};
constexpr size_t kLongest = 128, kValues = 5;
unsigned char m[kLongest], x[kLongest], out[kLongest];
char line[3 * (2 * kLongest + 1)];
uint64_t workspace[(13 * 35 * 4) / 8 + 1];  // Engine::interleaved_workspace_size(128), with room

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
