// SPDX-License-Identifier: Apache-2.0
// Two builds of the library in one process, timed against each other: batches of the same calls
// alternate between them, so that the machine's load falls on both alike.
//     bench_pair LIBRARY REFERENCE [BATCHES]
// For the Windows DLLs, REFERENCE is KWRSADll-reference.dll, the same DLL without the release
// of the thread's OpenSSL state after each call, and the ratio is what that release costs.
// Prints, for encode and decode at 1024 and 2048 bits, the median time per call of each over
// BATCHES (default 15) batches, and their ratio.
#include "batches.h"
#include "bench_keys.h"
#include "kwrsa_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kwrsa::bench::bench_key;
using kwrsa::bench::median;
using kwrsa::bench::time_batch;

const char kText[] = "0hello, benchmark";

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_pair LIBRARY REFERENCE [BATCHES]\n");
    return 2;
  }
  const int batches = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
  kwrsa::LoadedExports lib, ref;
  std::string error;
  if (!kwrsa::load_exports(argv[1], lib, error) || !kwrsa::load_exports(argv[2], ref, error)) {
    std::fprintf(stderr, "bench_pair: %s\n", error.c_str());
    return 1;
  }
  if (lib.library == ref.library) {
    std::fprintf(stderr, "bench_pair: the two names loaded one module\n");
    return 1;
  }
  std::printf("%-12s %5s %12s %14s %17s\n", "export", "bits", "library us", "reference us",
              "library/reference");
  for (const bool encode : {true, false}) {
    for (const int bits : {1024, 2048}) {
      const auto &key = bench_key(bits);
      char out[4096];
      if (lib.encode(key.private_pem.c_str(), 0, kText, sizeof kText - 1, out, sizeof out) != 0)
        return 1;
      const std::string b64 = out;
      const auto call = [&](const kwrsa::LoadedExports &e) {
        return encode ? e.encode(key.private_pem.c_str(), 0, kText, sizeof kText - 1, out, sizeof out)
                      : e.decode(key.public_pem.c_str(), 0, b64.c_str(), 0, out, sizeof out);
      };
      // About 20 ms a batch.
      const int calls = std::max(2, (encode ? 20000 : 200000) / (bits * bits / 1024 / 16 + 1));
      std::vector<double> lib_times, ref_times;
      for (int b = 0; b < batches; ++b) {
        lib_times.push_back(time_batch(calls, [&] { return call(lib); }));
        ref_times.push_back(time_batch(calls, [&] { return call(ref); }));
      }
      const double l = median(lib_times) * 1e6, r = median(ref_times) * 1e6;
      std::printf("%-12s %5d %12.1f %14.1f %17.3f\n", encode ? "KWRSAEncode" : "KWRSADecode", bits,
                  l, r, l / r);
    }
  }
  return 0;
}
