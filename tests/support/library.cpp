// SPDX-License-Identifier: Apache-2.0
#include "library.h"

#include "kwrsa_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kwrsa::test {
namespace {

// Does not return, so code after a call can rely on the step having succeeded.
[[noreturn]] void give_up(const char *what, const std::string &why) {
  std::fprintf(stderr, "cannot %s: %s\n", what, why.c_str());
  std::exit(2);
}

Exports load() {
  Exports loaded;
  std::string error;
  // KWRSA_LIBRARY_PATH must be a string literal, since it is joined to "load " at compile time.
  if (!load_exports(KWRSA_LIBRARY_PATH, loaded, error)) give_up("load " KWRSA_LIBRARY_PATH, error);
  return loaded;
}
std::size_t page_size() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

const Exports &exports() {
  // The first call does the load; later calls return the same object.
  static const Exports loaded = load();
  return loaded;
}

EdgeOfPage::EdgeOfPage(const std::string &content) {
  const std::size_t page = page_size();
  // Rounds the content up to whole pages and adds one for the guard: with 4096-byte pages, 5000
  // bytes take 2 + 1 = 3 pages, and empty content takes the guard alone.
  const std::size_t pages = (content.size() + page - 1) / page + 1;
  mapped_ = pages * page;
#ifdef _WIN32
  base_ = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (base_ == nullptr) give_up("map a guard page", "out of memory");
  DWORD old;
  VirtualProtect(static_cast<char *>(base_) + mapped_ - page, page, PAGE_NOACCESS, &old);
#else
  base_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base_ == MAP_FAILED) give_up("map a guard page", "out of memory");
  mprotect(static_cast<char *>(base_) + mapped_ - page, page, PROT_NONE);
#endif
  // The content ends where the guard page begins: 5000 bytes in 12288 mapped start at 12288 - 4096
  // - 5000 = 3192. Empty content starts on the guard itself.
  char *start = static_cast<char *>(base_) + mapped_ - page - content.size();
  std::memcpy(start, content.data(), content.size());
  data_ = start;
}

EdgeOfPage::~EdgeOfPage() {
#ifdef _WIN32
  // MEM_RELEASE requires a size of 0 and frees the whole reservation.
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, mapped_);
#endif
}

}  // namespace kwrsa::test
