// SPDX-License-Identifier: Apache-2.0
// Key pairs for the benchmarks, made in memory at start-up.
#ifndef KWRSA_BENCH_BENCH_KEYS_H
#define KWRSA_BENCH_BENCH_KEYS_H

#include <string>

namespace kwrsa::bench {

struct BenchKey {
  int bits = 0;
  std::string private_pem;  // "RSA PRIVATE KEY"
  std::string public_pem;   // "PUBLIC KEY"
};

// The pair of that size (1024, 2048 or 4096 bits), made once; aborts when OpenSSL cannot.
const BenchKey &bench_key(int bits);

}  // namespace kwrsa::bench

#endif
