#include "library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kwrsa::test {
namespace {

[[noreturn]] void give_up(const char *what, const char *name) {
  std::fprintf(stderr, "cannot %s %s\n", what, name);
  std::exit(2);
}

#ifdef _WIN32
HMODULE open_library() {
  HMODULE library = LoadLibraryA(KWRSA_LIBRARY_PATH);
  if (library == nullptr) give_up("load", KWRSA_LIBRARY_PATH);
  return library;
}
void *find(HMODULE library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(library, name));
}
#else
void *open_library() {
  void *library = dlopen(KWRSA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) give_up("load", dlerror());
  return library;
}
void *find(void *library, const char *name) { return dlsym(library, name); }
#endif

template <typename F, typename L>
F resolve(L library, const char *name) {
  void *address = find(library, name);
  if (address == nullptr) give_up("resolve", name);
  F f;
  static_assert(sizeof f == sizeof address, "function and data pointers differ in size");
  std::memcpy(&f, &address, sizeof f);
  return f;
}

Exports load() {
  const auto library = open_library();
  return Exports{resolve<KWRSAEncode_fn>(library, "KWRSAEncode"),
                 resolve<KWRSAEncode_fn>(library, "KWRSAEncode_NoPadding"),
                 resolve<KWRSADecode_fn>(library, "KWRSADecode"),
                 resolve<KWRSADecode_fn>(library, "KWRSADecode_NoPadding"),
                 resolve<KWRSATest_fn>(library, "Test")};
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
  static const Exports loaded = load();
  return loaded;
}

EdgeOfPage::EdgeOfPage(const std::string &content) {
  const std::size_t page = page_size();
  const std::size_t pages = (content.size() + page - 1) / page + 1;
  mapped_ = pages * page;
#ifdef _WIN32
  base_ = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (base_ == nullptr) give_up("map", "a guard page");
  DWORD old;
  VirtualProtect(static_cast<char *>(base_) + mapped_ - page, page, PAGE_NOACCESS, &old);
#else
  base_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base_ == MAP_FAILED) give_up("map", "a guard page");
  mprotect(static_cast<char *>(base_) + mapped_ - page, page, PROT_NONE);
#endif
  char *start = static_cast<char *>(base_) + mapped_ - page - content.size();
  std::memcpy(start, content.data(), content.size());
  data_ = start;
}

EdgeOfPage::~EdgeOfPage() {
#ifdef _WIN32
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, mapped_);
#endif
}

}  // namespace kwrsa::test
