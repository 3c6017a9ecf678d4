// SPDX-License-Identifier: Apache-2.0
#include "library.h"

#include <climits>
#include <cstdlib>

#ifdef _WIN32
#include "kwrsa_loader.h"

#include <windows.h>

#include <vector>
#else
#include <unistd.h>
#endif

namespace {

// The folder that holds the running program, with its separator.
std::string program_folder() {
#ifdef _WIN32
  std::vector<wchar_t> path(32768);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::string folder;
  if (n == 0 || n >= path.size() || !kwrsa::to_utf8(path.data(), n, folder)) folder.clear();
  return folder.substr(0, folder.find_last_of("\\/") + 1);
#else
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string folder(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  return folder.substr(0, folder.rfind('/') + 1);
#endif
}

}  // namespace

std::string default_library() {
#ifdef _WIN32
  return program_folder() + "KWRSADll.dll";
#else
  // In a build tree the library lies beside kwrsa; installed, in the library folder, where the
  // dynamic loader finds it by its soname (KWRSA_LIBDIR_FROM_BINDIR: that folder seen from
  // kwrsa's).
  const std::string beside = program_folder() + "KWRSADll.so";
  if (access(beside.c_str(), R_OK) == 0) return beside;
#ifdef KWRSA_LIBDIR_FROM_BINDIR
  const std::string installed = program_folder() + KWRSA_LIBDIR_FROM_BINDIR "/KWRSADll.so.1";
  if (access(installed.c_str(), R_OK) == 0) return installed;
#endif
  return "KWRSADll.so.1";
#endif
}

std::string full_path(const std::string &path) {
#ifdef _WIN32
  std::vector<wchar_t> full(32768);
  const DWORD n = GetFullPathNameW(kwrsa::wide(path).c_str(), static_cast<DWORD>(full.size()),
                                   full.data(), nullptr);
  std::string text;
  return n > 0 && n < full.size() && kwrsa::to_utf8(full.data(), n, text) ? text : path;
#else
  char *resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string full(resolved);
  std::free(resolved);
  return full;
#endif
}
