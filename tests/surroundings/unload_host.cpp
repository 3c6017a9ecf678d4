// SPDX-License-Identifier: Apache-2.0
// A Windows host that loads the library, calls it, frees it, over and over:
//   unload_host LIBRARY CYCLES
// Each full cycle calls every export from two threads; each light cycle calls only Test. After
// every FreeLibrary the module must be gone. Prints the growth of the process's committed
// private memory and of its heaps per cycle of each kind; exits 1 if a result is wrong, the
// module stays, a full cycle leaves more heap behind than a light one (OpenSSL's share must be
// nothing), or a light cycle leaves more than kLightLimitKib (what a load itself costs).
#include "call_set.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Heap bookkeeping may round a little either way; a real leak is a block or more per cycle.
constexpr double kSlackKib = 0.05;
constexpr double kLightLimitKib = 1.0;

// Committed private memory of the whole address space: heaps, thread stacks, whatever a module
// allocated, all of it.
double committed_private_kib() {
  MEMORY_BASIC_INFORMATION info;
  const char *address = nullptr;
  SIZE_T total = 0;
  while (VirtualQuery(address, &info, sizeof info) == sizeof info) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
    const char *next = static_cast<const char *>(info.BaseAddress) + info.RegionSize;
    if (next <= address) break;
    address = next;
  }
  return static_cast<double>(total) / 1024.0;
}

// Bytes in use in every heap of the process.
double heap_in_use_kib() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  SIZE_T total = 0;
  for (DWORD i = 0; i < count && i < 256; ++i) {
    PROCESS_HEAP_ENTRY entry{};
    if (!HeapLock(heaps[i])) continue;
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return static_cast<double>(total) / 1024.0;
}

struct Growth {
  double committed;
  double heap;
};

const char *module_name(const char *path) {
  const char *name = path;
  for (const char *p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// One load, use and free; false on a wrong result or a module that stays loaded.
bool cycle(const char *path, bool full, int index) {
  kwrsa::LoadedExports exports;
  std::string error;
  if (!kwrsa::load_exports(path, exports, error)) {
    std::fprintf(stderr, "cycle %d: cannot load %s: %s\n", index, path, error.c_str());
    return false;
  }
  bool ok = exports.test() == 0;
  if (full) {
    bool first = false, second = false;
    std::thread a([&] { first = kwrsa::test::run_round(exports, 1024, 2 * index); });
    std::thread b([&] { second = kwrsa::test::run_round(exports, 2048, 2 * index + 1); });
    a.join();
    b.join();
    ok = ok && first && second;
  }
  kwrsa::unload_exports(exports);
  if (!ok) std::fprintf(stderr, "cycle %d: a result is wrong\n", index);
  if (GetModuleHandleA(module_name(path)) != nullptr) {
    std::fprintf(stderr, "cycle %d: %s is still loaded after FreeLibrary\n", index, path);
    return false;
  }
  return ok;
}

bool cycles(const char *path, bool full, int count, Growth &growth) {
  const double committed = committed_private_kib();
  const double heap = heap_in_use_kib();
  for (int i = 0; i < count; ++i)
    if (!cycle(path, full, i)) return false;
  growth.committed = (committed_private_kib() - committed) / count;
  growth.heap = (heap_in_use_kib() - heap) / count;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const int count = argc == 3 ? std::atoi(argv[2]) : 0;
  if (count <= 0) {
    std::fputs("usage: unload_host LIBRARY CYCLES\n", stderr);
    return 2;
  }
  const char *path = argv[1];
  Growth warm{}, light{}, full{};
  // A first few of each kind, so that what the host itself sets up once is not counted.
  if (!cycles(path, true, 5, warm) || !cycles(path, false, 5, warm) ||
      !cycles(path, false, count, light) || !cycles(path, true, count, full))
    return 1;
  std::printf("%d cycles each, growth per cycle:\n", count);
  std::printf("  Test only:          %8.3f KiB committed, %8.3f KiB of heap\n", light.committed,
              light.heap);
  std::printf("  every export, 2 threads: %8.3f KiB committed, %8.3f KiB of heap\n",
              full.committed, full.heap);
  if (full.heap > light.heap + kSlackKib) {
    std::puts("calling the exports leaves memory behind after the unload");
    return 1;
  }
  if (light.heap > kLightLimitKib) {
    std::printf("a load and unload alone leaves more than %.1f KiB behind\n", kLightLimitKib);
    return 1;
  }
  return 0;
}
