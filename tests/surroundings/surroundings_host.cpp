// SPDX-License-Identifier: Apache-2.0
// A host for the tests of what the library takes from its surroundings and how it leaves:
//   surroundings_host calls LIBRARY   makes a fixed set of calls and prints their results;
//                                     exits 1 if a result is wrong
//   surroundings_host exit LIBRARY    starts 8 threads that call the exports in a loop and
//                                     returns from main while they are inside calls
#include "call_set.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using kwrsa::LoadedExports;

// Trivially destructible, so that it outlives main for the threads still running at exit.
LoadedExports exports;

int calls() {
  bool ok = false;
  const std::string lines = kwrsa::test::run_call_set(exports, ok);
  std::fputs(lines.c_str(), stdout);
  if (!ok) std::fputs("a result is wrong\n", stderr);
  return ok ? 0 : 1;
}

[[noreturn]] void call_forever(int index) {
  for (int round = 0;; ++round) {
    if (!kwrsa::test::run_round(exports, index % 2 == 0 ? 1024 : 2048, round)) {
      std::fprintf(stderr, "thread %d: round %d gave a wrong result\n", index, round);
      std::fflush(stderr);
      std::_Exit(3);
    }
  }
}

int exit_in_flight() {
  for (int i = 0; i < 8; ++i) std::thread(call_forever, i).detach();
  // Long enough for every thread to be inside calls, and for some rounds to complete.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::puts("returning from main with 8 threads inside calls");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || (std::strcmp(argv[1], "calls") != 0 && std::strcmp(argv[1], "exit") != 0)) {
    std::fputs("usage: surroundings_host calls|exit LIBRARY\n", stderr);
    return 2;
  }
  std::string error;
  if (!kwrsa::load_exports(argv[2], exports, error)) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[2], error.c_str());
    return 2;
  }
  return std::strcmp(argv[1], "calls") == 0 ? calls() : exit_in_flight();
}
