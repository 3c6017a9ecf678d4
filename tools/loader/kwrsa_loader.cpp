// SPDX-License-Identifier: Apache-2.0
#include "kwrsa_loader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace kwrsa {
namespace {

#ifdef _WIN32
using Library = HMODULE;
Library open_library(const char *path, std::string &error) {
  Library library = LoadLibraryA(path);
  if (library == nullptr) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return library;
}
void *find(Library library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(library, name));
}
void close_library(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
using Library = void *;
Library open_library(const char *path, std::string &error) {
  Library library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) error = dlerror();
  return library;
}
void *find(Library library, const char *name) { return dlsym(library, name); }
void close_library(void *library) { dlclose(library); }
#endif

template <typename F>
bool resolve(Library library, const char *name, F &f, std::string &error) {
  void *address = find(library, name);
  if (address == nullptr) {
    error = std::string("no export named ") + name;
    return false;
  }
  static_assert(sizeof f == sizeof address, "function and data pointers differ in size");
  std::memcpy(&f, &address, sizeof f);
  return true;
}

}  // namespace

bool load_exports(const char *path, LoadedExports &exports, std::string &error) {
  const Library library = open_library(path, error);
  exports.library = library;
  return library != nullptr && resolve(library, "KWRSAEncode", exports.encode, error) &&
         resolve(library, "KWRSAEncode_NoPadding", exports.encode_no_padding, error) &&
         resolve(library, "KWRSADecode", exports.decode, error) &&
         resolve(library, "KWRSADecode_NoPadding", exports.decode_no_padding, error) &&
         resolve(library, "Test", exports.test, error);
}

std::string module_path(const LoadedExports &exports) {
  if (exports.library == nullptr) return "";
#ifdef _WIN32
  std::vector<wchar_t> wide(32768);
  const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(exports.library), wide.data(),
                                     static_cast<DWORD>(wide.size()));
  if (n == 0 || n >= wide.size()) return "";
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(n), nullptr, 0,
                                         nullptr, nullptr);
  std::string path(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length <= 0 || WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(n), &path[0],
                                         length, nullptr, nullptr) != length)
    return "";
  return path;
#else
  link_map *map = nullptr;
  if (dlinfo(exports.library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
      map->l_name == nullptr || map->l_name[0] == '\0')
    return "";
  // The name the loader opened, which is relative where the search path is.
  char *full = realpath(map->l_name, nullptr);
  if (full == nullptr) return map->l_name;
  std::string path(full);
  std::free(full);
  return path;
#endif
}

void unload_exports(LoadedExports &exports) {
  if (exports.library != nullptr) close_library(exports.library);
  exports = LoadedExports();
}

}  // namespace kwrsa
