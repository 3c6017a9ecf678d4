// SPDX-License-Identifier: Apache-2.0
// A Linux host that uses the system's OpenSSL itself, beside the library:
//   config_host LIBRARY library-first|host-first
// library-first makes the library's calls before the host initialises OpenSSL with its
// configuration; host-first the other way round. Either way it then prints whether OpenSSL's
// legacy provider, which only a configuration activates, is available to the host, and the
// results of the calls. Exits 1 if a result is wrong.
#include "call_set.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

kwrsa::LoadedExports exports;

bool host_initialises() { return OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1; }

}  // namespace

int main(int argc, char **argv) {
  const bool library_first = argc == 3 && std::strcmp(argv[2], "library-first") == 0;
  if (argc != 3 || (!library_first && std::strcmp(argv[2], "host-first") != 0)) {
    std::fputs("usage: config_host LIBRARY library-first|host-first\n", stderr);
    return 2;
  }
  std::string error;
  if (!kwrsa::load_exports(argv[1], exports, error)) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
    return 2;
  }
  bool ok = true;
  if (!library_first && !host_initialises()) ok = false;
  bool calls_ok = false;
  const std::string lines = kwrsa::test::run_call_set(exports, calls_ok);
  if (library_first && !host_initialises()) ok = false;
  std::printf("legacy provider: %s\n",
              OSSL_PROVIDER_available(nullptr, "legacy") ? "available" : "not available");
  std::fputs(lines.c_str(), stdout);
  if (!ok) std::fputs("the host's OpenSSL initialisation failed\n", stderr);
  if (!calls_ok) std::fputs("a result is wrong\n", stderr);
  return ok && calls_ok ? 0 : 1;
}
