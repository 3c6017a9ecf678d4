// SPDX-License-Identifier: Apache-2.0
// The process's resident memory, for the soak and the host benchmark.
#ifndef KWRSA_BENCH_RESIDENT_MEMORY_H
#define KWRSA_BENCH_RESIDENT_MEMORY_H

#include <cstddef>

namespace kwrsa::bench {

struct ResidentMemory {
  std::size_t current_kib = 0;
  std::size_t peak_kib = 0;
};

ResidentMemory resident_memory();

}  // namespace kwrsa::bench

#endif
