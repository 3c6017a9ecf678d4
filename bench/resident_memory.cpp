// SPDX-License-Identifier: Apache-2.0
#include "resident_memory.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <cstdio>
#include <cstring>
#endif

namespace kwrsa::bench {

// Takes the current and peak figures from the process counters on Windows and from /proc
// elsewhere; one that cannot be read stays 0.
ResidentMemory resident_memory() {
  ResidentMemory m;
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    // The counters are in bytes: 8388608 gives 8192.
    m.current_kib = counters.WorkingSetSize / 1024;
    m.peak_kib = counters.PeakWorkingSetSize / 1024;
  }
#else
  std::FILE *status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return m;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned long kib = 0;
    // The result is 1 only if label and number both match; the kernel's kB is already 1024 bytes.
    if (std::sscanf(line, "VmRSS: %lu kB", &kib) == 1) m.current_kib = kib;
    if (std::sscanf(line, "VmHWM: %lu kB", &kib) == 1) m.peak_kib = kib;
  }
  std::fclose(status);
#endif
  return m;
}

}  // namespace kwrsa::bench
