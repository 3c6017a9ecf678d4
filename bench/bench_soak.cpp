// SPDX-License-Identifier: Apache-2.0
// A soak of the four exports, valid and invalid calls mixed, reporting the peak resident size
// after the first tenth of the calls and after all of them:
//     bench_soak [CALLS [BITS [threads]]]     (100000 calls of each export, 1024-bit keys)
// With "threads", every round of calls runs on a thread of its own that then ends, as in a host
// that calls from short-lived threads: OpenSSL's per-thread state must go with each thread.
#include "KWRSADll.h"
#include "bench_keys.h"
#include "resident_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace kwrsa::bench;

const char kEncryptedHeader[] =
    "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
    "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\nAAAA\n-----END RSA PRIVATE KEY-----\n";

// One call of each export; every fifth round the inputs are bad in one of several ways.
// Returns how many calls gave an unexpected result.
int round_of_calls(long i, const BenchKey &key, const std::string &padded, const std::string &raw,
                   const std::string &overlong) {
  char out[4096];
  const char *priv = key.private_pem.c_str();
  const char *pub = key.public_pem.c_str();
  int wrong = 0;
  switch (i % 10) {
    case 5:  // unreadable keys
      wrong += KWRSAEncode("garbage", 0, "hi", 2, out, sizeof out) != -1;
      wrong += KWRSAEncode_NoPadding(kEncryptedHeader, 0, "0hi", 3, out, sizeof out) != -1;
      wrong += KWRSADecode(priv, 0, padded.c_str(), 0, out, sizeof out) != -1;
      wrong += KWRSADecode_NoPadding("", 0, raw.c_str(), 0, out, sizeof out) != -1;
      break;
    case 0:  // outputs too small, texts too long, damaged Base64
      wrong += KWRSAEncode(priv, 0, "hi", 2, out, 10) != -1;
      wrong += KWRSAEncode_NoPadding(priv, 0, "hi", 100000, out, sizeof out) != -1;
      wrong += KWRSADecode(pub, 0, raw.c_str(), 0, out, sizeof out) != -1;
      wrong += KWRSADecode_NoPadding(pub, 0, overlong.c_str(), 0, out, sizeof out) != -1;
      break;
    default:
      wrong += KWRSAEncode(priv, 0, "0hello", 6, out, sizeof out) != 0;
      wrong += KWRSAEncode_NoPadding(priv, 0, "0hello", 6, out, sizeof out) != 0;
      wrong += KWRSADecode(pub, 0, padded.c_str(), 0, out, sizeof out) != 0;
      wrong += KWRSADecode_NoPadding(pub, 0, raw.c_str(), 0, out, sizeof out) != 0;
  }
  return wrong;
}

}  // namespace

int main(int argc, char **argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 100000;
  const int bits = argc > 2 ? std::atoi(argv[2]) : 1024;
  const bool threads = argc > 3 && std::strcmp(argv[3], "threads") == 0;
  if (calls < 10 || bits < 512) {
    std::fprintf(stderr, "usage: bench_soak [CALLS >= 10 [BITS [threads]]]\n");
    return 2;
  }
  const BenchKey &key = bench_key(bits);
  char out[4096];
  if (KWRSAEncode(key.private_pem.c_str(), 0, "0hello", 6, out, sizeof out) != 0) return 1;
  const std::string padded = out;
  if (KWRSAEncode_NoPadding(key.private_pem.c_str(), 0, "0hello", 6, out, sizeof out) != 0) return 1;
  const std::string raw = out;
  const std::string overlong = raw.substr(0, raw.find('=')) + raw;  // decodes past k bytes

  const long tenth = calls / 10;
  long wrong = 0;
  resident_memory();  // the first reading allocates for itself; it must not count as growth
  ResidentMemory early;
  for (long i = 0; i < calls; ++i) {
    if (threads) {
      std::thread([&] { wrong += round_of_calls(i, key, padded, raw, overlong); }).join();
    } else {
      wrong += round_of_calls(i, key, padded, raw, overlong);
    }
    if (i + 1 == tenth) early = resident_memory();
  }
  const ResidentMemory late = resident_memory();
  std::printf("soak: %ld calls of each export, %d-bit key, 20%% of them invalid%s\n", calls, bits,
              threads ? ", each round on a new thread" : "");
  std::printf("  peak resident after %8ld calls: %8zu KiB (current %zu KiB)\n", tenth,
              early.peak_kib, early.current_kib);
  std::printf("  peak resident after %8ld calls: %8zu KiB (current %zu KiB)\n", calls,
              late.peak_kib, late.current_kib);
  std::printf("  growth: peak %+ld KiB, current %+ld KiB; unexpected results: %ld\n",
              static_cast<long>(late.peak_kib) - static_cast<long>(early.peak_kib),
              static_cast<long>(late.current_kib) - static_cast<long>(early.current_kib), wrong);
  return wrong == 0 ? 0 : 1;
}
