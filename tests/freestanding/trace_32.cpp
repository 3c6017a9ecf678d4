// SPDX-License-Identifier: Apache-2.0
// The constant-flow check of 32-bit code where valgrind cannot run it (its x86 guest has no
// AVX): runs a freestanding 32-bit program (vector_exp_32.cpp) under ptrace, steps through each
// case it marks, and compares the cases of one length: at every step the instruction's address,
// the stack pointer and the address of every memory operand. Cases that differ only in their
// secret inputs must give the same sequence; where they do, neither a branch nor an address of
// the traced code was decided by those inputs, for the inputs tried.
//   trace_32 PROGRAM ARGUMENT
// The program's output passes through; the comparison goes to the standard error. Exit status
// 0 where the traces of every length are identical, 1 where two differ (the first differing
// step named), 2 where the tracing failed or the program did.
//
// A case starts at the return from getpid(kMarkStart, length, case) and ends at the next system
// call, which must be getpid(kMarkEnd). Addresses are base + index * scale + displacement from
// the registers before the step; the segment bases of a Linux i386 process are zero but for fs
// and gs, which the program does not use: an operand through them is refused. The address
// computed by lea, and the operand of a long nop, are no memory access and are not recorded.
// The program is static and not position-independent, its buffers are static, and every case
// starts from the same stack depth of one loop: all addresses compare as they stand (ASLR is
// off as well, so that a second run gives the same trace).
#include <capstone/capstone.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kMarkStart = 0x4b575231, kMarkEnd = 0x4b575232;  // vector_exp_32.cpp's
constexpr uint32_t kGetpid = 20;                                     // i386's number

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "trace_32: %s\n", what);
  std::exit(2);
}

// A memory operand: registers as indices into Registers (-1 for none).
struct Operand {
  int base, index;
  uint32_t scale, disp;
};

struct Instruction {
  bool system_call;
  std::vector<Operand> memory;
};

enum { kEax, kEbx, kEcx, kEdx, kEsi, kEdi, kEbp, kEsp, kRegisters };
using Registers = uint32_t[kRegisters];

int register_index(unsigned reg, uint32_t eip) {
  switch (reg) {
    case X86_REG_INVALID: return -1;
    case X86_REG_EAX: return kEax;
    case X86_REG_EBX: return kEbx;
    case X86_REG_ECX: return kEcx;
    case X86_REG_EDX: return kEdx;
    case X86_REG_ESI: return kEsi;
    case X86_REG_EDI: return kEdi;
    case X86_REG_EBP: return kEbp;
    case X86_REG_ESP: return kEsp;
    default:
      std::fprintf(stderr, "trace_32: at eip %#" PRIx32 ", an address register (%u) not read\n",
                   eip, reg);
      std::exit(2);
  }
}

class Decoder {
 public:
  explicit Decoder(pid_t child) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/mem", static_cast<int>(child));
    mem_ = open(path, O_RDONLY);
    if (mem_ < 0) fail("cannot open the program's memory");
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &cs_) != CS_ERR_OK ||
        cs_option(cs_, CS_OPT_DETAIL, CS_OPT_ON) != CS_ERR_OK)
      fail("cannot open Capstone for 32-bit x86");
  }
  ~Decoder() {
    cs_close(&cs_);
    close(mem_);
  }
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;

  // The program's code does not change: each address is decoded once.
  const Instruction &at(uint32_t eip) {
    auto found = cache_.find(eip);
    if (found != cache_.end()) return found->second;
    uint8_t bytes[16];  // the longest x86 instruction is 15 bytes
    const ssize_t got = pread(mem_, bytes, sizeof bytes, eip);
    if (got <= 0) fail("cannot read the program's code");
    cs_insn *insn = nullptr;
    if (cs_disasm(cs_, bytes, static_cast<size_t>(got), eip, 1, &insn) != 1) {
      std::fprintf(stderr, "trace_32: no instruction decoded at eip %#" PRIx32 "\n", eip);
      std::exit(2);
    }
    // int $0x80 ends a case (the end mark); sysenter and syscall are refused there with it.
    Instruction decoded{(insn->id == X86_INS_INT && insn->size == 2 && bytes[1] == 0x80) ||
                            insn->id == X86_INS_SYSENTER || insn->id == X86_INS_SYSCALL,
                        {}};
    const cs_x86 &x86 = insn->detail->x86;
    if (insn->id != X86_INS_LEA && insn->id != X86_INS_NOP) {
      for (uint8_t i = 0; i < x86.op_count; ++i) {
        const cs_x86_op &op = x86.operands[i];
        if (op.type != X86_OP_MEM) continue;
        if (op.mem.segment == X86_REG_FS || op.mem.segment == X86_REG_GS) {
          std::fprintf(stderr, "trace_32: at eip %#" PRIx32 " (%s %s), a memory operand "
                       "through fs or gs, whose base is not read\n", eip, insn->mnemonic,
                       insn->op_str);
          std::exit(2);
        }
        decoded.memory.push_back(Operand{register_index(op.mem.base, eip),
                                         register_index(op.mem.index, eip),
                                         static_cast<uint32_t>(op.mem.scale),
                                         static_cast<uint32_t>(op.mem.disp)});
      }
    }
    cs_free(insn, 1);
    return cache_.emplace(eip, std::move(decoded)).first->second;
  }

 private:
  int mem_ = -1;
  csh cs_ = 0;
  std::unordered_map<uint32_t, Instruction> cache_;
};

void registers_of(pid_t child, Registers r, uint32_t *eip) {
  user_regs_struct regs;
  if (ptrace(PTRACE_GETREGS, child, nullptr, &regs) != 0) fail("PTRACE_GETREGS failed");
  r[kEax] = static_cast<uint32_t>(regs.rax);
  r[kEbx] = static_cast<uint32_t>(regs.rbx);
  r[kEcx] = static_cast<uint32_t>(regs.rcx);
  r[kEdx] = static_cast<uint32_t>(regs.rdx);
  r[kEsi] = static_cast<uint32_t>(regs.rsi);
  r[kEdi] = static_cast<uint32_t>(regs.rdi);
  r[kEbp] = static_cast<uint32_t>(regs.rbp);
  r[kEsp] = static_cast<uint32_t>(regs.rsp);
  *eip = static_cast<uint32_t>(regs.rip);
}

// Waits for the child's next stop; false where it has exited (its status in *status).
bool next_stop(pid_t child, int *status) {
  if (waitpid(child, status, 0) != child) fail("waitpid failed");
  return WIFSTOPPED(*status);
}

// One step: [eip, esp, count, address...]. A trace is the steps one after another.
void print_step(const char *name, const std::vector<uint32_t> &t, size_t at) {
  std::fprintf(stderr, "  %s: eip %#" PRIx32 ", esp %#" PRIx32, name, t[at], t[at + 1]);
  for (uint32_t i = 0; i < t[at + 2]; ++i)
    std::fprintf(stderr, ", address %#" PRIx32, t[at + 3 + i]);
  std::fprintf(stderr, "\n");
}

uint64_t hash_of(const std::vector<uint32_t> &t) {
  uint64_t h = 0xcbf29ce484222325u;  // FNV-1a, over the words' bytes
  for (uint32_t w : t)
    for (int b = 0; b < 4; ++b) h = (h ^ ((w >> (8 * b)) & 0xff)) * 0x100000001b3u;
  return h;
}

struct Length {
  std::vector<uint32_t> first;  // the trace of the length's first case
  size_t first_steps = 0, cases = 0;
  bool differs = false;
};

// Steps through one case; the child stands at the return from its start mark.
std::vector<uint32_t> trace_case(pid_t child, Decoder &decoder, size_t *steps) {
  std::vector<uint32_t> t;
  *steps = 0;
  for (;;) {
    Registers r;
    uint32_t eip;
    registers_of(child, r, &eip);
    const Instruction &insn = decoder.at(eip);
    if (insn.system_call) {
      if (r[kEax] != kGetpid || r[kEbx] != kMarkEnd) fail("a system call inside a traced case");
      return t;
    }
    t.push_back(eip);
    t.push_back(r[kEsp]);
    t.push_back(static_cast<uint32_t>(insn.memory.size()));
    for (const Operand &op : insn.memory)
      t.push_back((op.base < 0 ? 0 : r[op.base]) + (op.index < 0 ? 0 : r[op.index] * op.scale) +
                  op.disp);
    ++*steps;
    int status;
    if (ptrace(PTRACE_SINGLESTEP, child, nullptr, nullptr) != 0 || !next_stop(child, &status) ||
        WSTOPSIG(status) != SIGTRAP)
      fail("the program stopped otherwise than by a step inside a traced case");
  }
}

// The first step where b differs from a (a's and b's step offsets), or false where none does.
bool first_difference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b,
                      size_t *step, size_t *at_a, size_t *at_b) {
  size_t i = 0, j = 0;
  for (*step = 0;; ++*step) {
    *at_a = i;
    *at_b = j;
    if (i == a.size() || j == b.size()) return i != a.size() || j != b.size();
    const size_t na = 3 + a[i + 2], nb = 3 + b[j + 2];
    if (na != nb) return true;
    for (size_t k = 0; k < na; ++k)
      if (a[i + k] != b[j + k]) return true;
    i += na;
    j += nb;
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trace_32 PROGRAM ARGUMENT\n");
    return 2;
  }
  // The tracer and the program on one CPU: each step wakes the other, and a wake-up on another
  // CPU costs several times a step's own trap.
  cpu_set_t one;
  CPU_ZERO(&one);
  const int cpu = sched_getcpu();
  CPU_SET(static_cast<size_t>(cpu < 0 ? 0 : cpu), &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) fail("cannot keep to one CPU");
  const pid_t child = fork();
  if (child < 0) fail("fork failed");
  if (child == 0) {
    // The stack at one place from run to run, so that a trace's hash is the same each time.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || personality(ADDR_NO_RANDOMIZE) < 0)
      _exit(127);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  if (!next_stop(child, &status) || WSTOPSIG(status) != SIGTRAP)
    fail("the program did not start under ptrace");
  if (ptrace(PTRACE_SETOPTIONS, child, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
    fail("PTRACE_SETOPTIONS failed");
  Decoder decoder(child);
  std::map<uint32_t, Length> lengths;
  bool differs = false;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) != 0) fail("PTRACE_SYSCALL failed");
    if (!next_stop(child, &status)) break;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) fail("the program stopped by a signal");
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, child, nullptr, &regs) != 0) fail("PTRACE_GETREGS failed");
    // At a system call's entry the kernel has put -ENOSYS in eax.
    const bool entry = static_cast<int32_t>(regs.rax) == -ENOSYS;
    if (!entry || regs.orig_rax != kGetpid || static_cast<uint32_t>(regs.rbx) != kMarkStart)
      continue;
    const auto len = static_cast<uint32_t>(regs.rcx), number = static_cast<uint32_t>(regs.rdx);
    if (ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) != 0 || !next_stop(child, &status) ||
        WSTOPSIG(status) != (SIGTRAP | 0x80))
      fail("the program did not return from its start mark");
    size_t steps;
    std::vector<uint32_t> t = trace_case(child, decoder, &steps);
    Length &l = lengths[len];
    if (l.cases++ == 0) {
      l.first = std::move(t);
      l.first_steps = steps;
      std::fprintf(stderr, "length %" PRIu32 ": %zu steps, trace %016" PRIx64 "\n", len, steps,
                   hash_of(l.first));
      continue;
    }
    size_t step, at_a, at_b;
    if (!first_difference(l.first, t, &step, &at_a, &at_b)) continue;
    l.differs = differs = true;
    std::fprintf(stderr,
                 "length %" PRIu32 ", case %" PRIu32 ": %zu steps, trace %016" PRIx64
                 ", differs from the first case's at step %zu:\n",
                 len, number, steps, hash_of(t), step);
    if (at_a < l.first.size()) print_step("first case", l.first, at_a);
    else std::fprintf(stderr, "  first case: ended\n");
    if (at_b < t.size()) print_step("this case", t, at_b);
    else std::fprintf(stderr, "  this case: ended\n");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the program failed");
  if (lengths.empty()) fail("the program marked no case");
  for (const auto &[len, l] : lengths)
    std::fprintf(stderr, "length %" PRIu32 ": %zu cases, %s\n", len, l.cases,
                 l.differs ? "traces differ" : "traces identical");
  return differs ? 1 : 0;
}
