// SPDX-License-Identifier: Apache-2.0
// A Windows host that loads the library, calls it, frees it, over and over:
//   unload_host LIBRARY CYCLES
// Each full cycle calls every export from two threads that end before the unload; each worker
// cycle calls every export from one thread that lives across all the cycles, as a thread pool's
// do; each light cycle calls only Test. After every FreeLibrary the module must be gone. Prints
// the growth of the process's committed private memory and of its heaps per cycle of each kind;
// exits 1 if a result is wrong, the module stays, a full or worker cycle leaves more behind than
// a light one (OpenSSL's share must be nothing), or a light cycle leaves more than
// kLightLimitKib (what a load itself costs).
#include "call_set.h"

#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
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

// One thread that runs the jobs given to it, one at a time, until the host ends.
class Worker {
 public:
  Worker() : thread_([this] { serve(); }) {}
  ~Worker() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Worker(const Worker &) = delete;
  Worker &operator=(const Worker &) = delete;

  bool run(std::function<bool()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = std::move(job);
    wake_.notify_all();
    done_.wait(lock, [this] { return !job_; });
    return result_;
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || job_; });
      if (stopping_) return;
      result_ = job_();
      job_ = nullptr;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::function<bool()> job_;
  bool result_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last, so that it starts once the rest is there
};

enum class Kind { Light, Full, Worker };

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
bool cycle(const char *path, Kind kind, int index, Worker &worker) {
  kwrsa::LoadedExports exports;
  std::string error;
  if (!kwrsa::load_exports(path, exports, error)) {
    std::fprintf(stderr, "cycle %d: cannot load %s: %s\n", index, path, error.c_str());
    return false;
  }
  bool ok = exports.test() == 0;
  if (kind == Kind::Worker) {
    ok = worker.run([&] {
      return kwrsa::test::run_round(exports, 1024, 2 * index) &&
             kwrsa::test::run_round(exports, 2048, 2 * index + 1);
    }) && ok;
  } else if (kind == Kind::Full) {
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

bool cycles(const char *path, Kind kind, int count, Worker &worker, Growth &growth) {
  const double committed = committed_private_kib();
  const double heap = heap_in_use_kib();
  for (int i = 0; i < count; ++i)
    if (!cycle(path, kind, i, worker)) return false;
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
  Worker worker;
  Growth warm{}, light{}, full{}, pooled{};
  // A first few of each kind, so that what the host itself sets up once is not counted.
  for (Kind kind : {Kind::Full, Kind::Worker, Kind::Light})
    if (!cycles(path, kind, 5, worker, warm)) return 1;
  if (!cycles(path, Kind::Light, count, worker, light) ||
      !cycles(path, Kind::Full, count, worker, full) ||
      !cycles(path, Kind::Worker, count, worker, pooled))
    return 1;
  std::printf("%d cycles each, growth per cycle:\n", count);
  std::printf("  Test only:                    %8.3f KiB committed, %8.3f KiB of heap\n",
              light.committed, light.heap);
  std::printf("  every export, 2 threads:      %8.3f KiB committed, %8.3f KiB of heap\n",
              full.committed, full.heap);
  std::printf("  every export, a lasting thread: %6.3f KiB committed, %8.3f KiB of heap\n",
              pooled.committed, pooled.heap);
  bool ok = true;
  if (full.heap > light.heap + kSlackKib) {
    std::puts("calling the exports leaves memory behind after the unload");
    ok = false;
  }
  if (pooled.heap > light.heap + kSlackKib || pooled.committed > light.committed + kSlackKib) {
    std::puts("calls from a thread that outlives the unload leave memory behind");
    ok = false;
  }
  if (light.heap > kLightLimitKib) {
    std::printf("a load and unload alone leaves more than %.1f KiB behind\n", kLightLimitKib);
    ok = false;
  }
  return ok ? 0 : 1;
}
