// SPDX-License-Identifier: Apache-2.0
// How calls scale with threads, beside a control that holds no OpenSSL at all: each control
// "call" makes and frees 50 heap blocks, as a decode does about as many. Where the control does
// not gain with threads, the process's heap serialises them (Wine's does), and the library's
// figures there say nothing of the library.
//     bench_threads LIBRARY [CALLS]
// Prints calls per second with 1, 2, 4 and 8 threads and the gain over one thread, for the
// control and for KWRSADecode with a 2048-bit key.
#include "bench_keys.h"
#include "kwrsa_loader.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char kText[] = "0hello, benchmark";
constexpr int kBlocks = 50;

int control_call() {
  void *blocks[kBlocks];
  for (int i = 0; i < kBlocks; ++i) {
    blocks[i] = std::malloc(static_cast<std::size_t>(32 + 16 * i));
    if (blocks[i] == nullptr) return -1;
    static_cast<volatile char *>(blocks[i])[0] = 1;
  }
  for (void *b : blocks) std::free(b);
  return 0;
}

// Calls per second with threads threads, each making calls calls.
template <typename Call>
double rate(int threads, int calls, Call call) {
  std::atomic<bool> failed{false};
  std::vector<std::thread> pool;
  const auto start = Clock::now();
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i = 0; i < calls; ++i)
        if (call() != 0) failed = true;
    });
  for (auto &t : pool) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "bench_threads: a call failed\n");
    std::exit(1);
  }
  return threads * calls / seconds;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_threads LIBRARY [CALLS]\n");
    return 2;
  }
  const int calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  kwrsa::LoadedExports lib;
  std::string error;
  if (!kwrsa::load_exports(argv[1], lib, error)) {
    std::fprintf(stderr, "bench_threads: %s\n", error.c_str());
    return 1;
  }
  const auto &key = kwrsa::bench::bench_key(2048);
  char out[4096];
  if (lib.encode(key.private_pem.c_str(), 0, kText, sizeof kText - 1, out, sizeof out) != 0)
    return 1;
  const std::string b64 = out;
  std::printf("%-30s %7s %12s %6s\n", "calls", "threads", "per second", "gain");
  struct Row {
    const char *name;
    int calls;
    int (*call)(const kwrsa::LoadedExports &, const std::string &, const std::string &);
  };
  const Row rows[] = {
      {"control (50 heap blocks)", calls * 10,
       [](const kwrsa::LoadedExports &, const std::string &, const std::string &) {
         return control_call();
       }},
      {"KWRSADecode, 2048 bits", calls,
       [](const kwrsa::LoadedExports &e, const std::string &pem, const std::string &text) {
         char buffer[512];
         return e.decode(pem.c_str(), 0, text.c_str(), 0, buffer, sizeof buffer);
       }},
  };
  for (const Row &row : rows) {
    double one = 0;
    for (const int threads : {1, 2, 4, 8}) {
      const double r = rate(threads, row.calls, [&] { return row.call(lib, key.public_pem, b64); });
      if (threads == 1) one = r;
      std::printf("%-30s %7d %12.0f %6.2f\n", row.name, threads, r, r / one);
    }
  }
  return 0;
}
