// SPDX-License-Identifier: Apache-2.0
#include "file_names.h"

#include <sys/stat.h>
#ifdef _WIN32
#include "kwrsa_loader.h"

#include <wchar.h>
#endif

// Null on failure, with the cause in errno, from which read_file makes its message.
std::FILE *open_file(const std::string &path, const char *mode) {
#ifdef _WIN32
  return _wfopen(kwrsa::wide(path).c_str(), kwrsa::wide(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

int remove_file(const std::string &path) {
#ifdef _WIN32
  return _wremove(kwrsa::wide(path).c_str());
#else
  return std::remove(path.c_str());
#endif
}

// False also where stat fails, as for a missing file: read_file then tries to open it and reports
// that error.
bool is_folder(const std::string &path) {
#ifdef _WIN32
  struct _stat st;
  return _wstat(kwrsa::wide(path).c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
#else
  struct stat st;
  // The mask drops the permission bits: on Linux, mode 040755 leaves 040000, a folder.
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
#endif
}
