// SPDX-License-Identifier: Apache-2.0
// Timing calls in batches, for the benchmarks that time a loaded library.
#ifndef KWRSA_BENCH_BATCHES_H
#define KWRSA_BENCH_BATCHES_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kwrsa::bench {

// Seconds per call of one batch of calls; a call that does not return 0 ends the program.
template <typename Call>
double time_batch(int calls, Call call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i)
    if (call() != 0) {
      std::fprintf(stderr, "a call failed\n");
      std::exit(1);
    }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace kwrsa::bench

#endif
