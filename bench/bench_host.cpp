// SPDX-License-Identifier: Apache-2.0
// Per-call time of the exports of a library loaded at run time, beside the limit and the floor
// (reference_paths.h) done by this program's own OpenSSL; the same program runs natively and,
// for the Windows DLLs, under Wine:
//     bench_host LIBRARY [ROUNDS [encoders]]
// Prints the median over ROUNDS (default 7) rounds, interleaving the library, the limit and the
// floor; with "encoders", only the two encoders at 2048 and 4096 bits (bench/run.sh's rounds
// that set the DLLs beside one another).
#include "batches.h"
#include "bench_keys.h"
#include "kwrsa_loader.h"
#include "reference_paths.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kwrsa::bench;

const char kText[] = "0hello, benchmark";

struct Transform {
  const char *name;
  EncodeFn library_encode = nullptr, floor_encode_fn = nullptr, limit_encode_fn = nullptr;
  DecodeFn library_decode = nullptr, floor_decode_fn = nullptr, limit_decode_fn = nullptr;
};


}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_host LIBRARY [ROUNDS [encoders]]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const bool encoders_only = argc > 3 && std::string(argv[3]) == "encoders";
  kwrsa::LoadedExports lib;
  std::string error;
  if (!kwrsa::load_exports(argv[1], lib, error)) {
    std::fprintf(stderr, "bench_host: %s\n", error.c_str());
    return 1;
  }
  const Transform transforms[] = {
      {"KWRSAEncode", lib.encode, floor_encode, limit_encode, nullptr, nullptr, nullptr},
      {"KWRSAEncode_NoPadding", lib.encode_no_padding, floor_encode_raw, limit_encode_raw, nullptr,
       nullptr, nullptr},
      {"KWRSADecode", nullptr, nullptr, nullptr, lib.decode, floor_decode, limit_decode},
      {"KWRSADecode_NoPadding", nullptr, nullptr, nullptr, lib.decode_no_padding, floor_decode_raw,
       limit_decode_raw},
  };

  std::printf("%-22s %5s %12s %12s %12s %14s %14s\n", "export", "bits", "library us", "limit us",
              "floor us", "library/limit", "library/floor");
  for (const Transform &t : transforms) {
    if (encoders_only && t.library_encode == nullptr) continue;
    for (int bits : {1024, 2048, 4096}) {
      if (encoders_only && bits == 1024) continue;
      const BenchKey &key = bench_key(bits);
      char out[4096];
      std::string b64;
      if (t.library_decode != nullptr) {
        const auto enc = t.library_decode == lib.decode_no_padding ? lib.encode_no_padding : lib.encode;
        if (enc(key.private_pem.c_str(), 0, kText, sizeof kText - 1, out, sizeof out) != 0) return 1;
        b64 = out;
      }
      // About 20 ms a batch, whatever the size.
      const int calls = std::max(2, (t.library_encode ? 20000 : 200000) / (bits * bits / 1024 / 16 + 1));
      std::vector<double> library_times, floor_times, limit_times;
      const char *pem = t.library_encode != nullptr ? key.private_pem.c_str() : key.public_pem.c_str();
      const auto timed = [&](EncodeFn encode, DecodeFn decode) {
        return time_batch(calls, [&] {
          return encode != nullptr ? encode(pem, 0, kText, sizeof kText - 1, out, sizeof out)
                                   : decode(pem, 0, b64.c_str(), 0, out, sizeof out);
        });
      };
      for (int r = 0; r < rounds; ++r) {
        library_times.push_back(timed(t.library_encode, t.library_decode));
        limit_times.push_back(timed(t.limit_encode_fn, t.limit_decode_fn));
        floor_times.push_back(timed(t.floor_encode_fn, t.floor_decode_fn));
      }
      const double lib_us = median(library_times) * 1e6, floor_us = median(floor_times) * 1e6,
                   limit_us = median(limit_times) * 1e6;
      std::printf("%-22s %5d %12.1f %12.1f %12.1f %14.3f %14.3f\n", t.name, bits, lib_us, limit_us,
                  floor_us, lib_us / limit_us, lib_us / floor_us);
    }
  }
  return 0;
}
