// SPDX-License-Identifier: Apache-2.0
#include "kwrsa_loader.h"

#include <climits>
#include <cstdio>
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

// What the COFF header of a PE file says: the processor the file is built for (its Machine
// field), and whether it is a DLL (IMAGE_FILE_DLL among its Characteristics) or a program.
struct PeHeader {
  bool found = false;  // false where the file cannot be read or has no PE header
  std::string machine;
  bool dll = false;
};

PeHeader pe_header(const char *path) {
  PeHeader header;
  std::FILE *f = _wfopen(wide(path).c_str(), L"rb");
  if (f == nullptr) return header;
  unsigned char dos[64], pe[24];  // the signature "PE\0\0", then the 20 bytes of the COFF header
  if (std::fread(dos, 1, sizeof dos, f) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z') {
    const long offset = static_cast<long>(dos[60] | dos[61] << 8 | dos[62] << 16 |
                                          static_cast<unsigned long>(dos[63]) << 24);
    if (std::fseek(f, offset, SEEK_SET) == 0 && std::fread(pe, 1, sizeof pe, f) == sizeof pe &&
        std::memcmp(pe, "PE\0\0", 4) == 0) {
      header.found = true;
      switch (pe[4] | pe[5] << 8) {
        case 0x014C: header.machine = "32-bit Windows (x86)"; break;
        case 0x8664: header.machine = "64-bit Windows (x86-64)"; break;
        case 0xAA64: header.machine = "64-bit Windows on ARM (ARM64)"; break;
        case 0x01C4: header.machine = "32-bit Windows on ARM"; break;
        default:
          header.machine = "another processor (machine " + std::to_string(pe[4] | pe[5] << 8) + ")";
      }
      header.dll = ((pe[22] | pe[23] << 8) & IMAGE_FILE_DLL) != 0;
    }
  }
  std::fclose(f);
  return header;
}

bool is_folder(const char *path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Why LoadLibrary failed, in the terms of the commonest causes where the code can tell them.
std::string load_failure(const char *path, DWORD code) {
  const std::string head = "LoadLibrary failed with error " + std::to_string(code) + ": ";
  const std::string self = sizeof(void *) == 8 ? "64-bit Windows (x86-64)" : "32-bit Windows (x86)";
  // A folder is told by its attributes, whatever the code (Wine: 5, or 126 for a path in Unix
  // form, as for a missing DLL).
  if (is_folder(path)) return head + "it is a folder, not a DLL";
  if (code == ERROR_BAD_EXE_FORMAT) {
    const PeHeader pe = pe_header(path);
    if (!pe.found) return head + "the file is not a Windows DLL (it has no PE header)";
    if (!pe.dll) return head + "the file is a program for " + pe.machine + ", not a DLL";
    if (pe.machine != self)
      return head + "the file is a DLL for " + pe.machine + ", and this program is for " + self +
             ": use the DLL of the program's bitness";
  }
  if (code == ERROR_MOD_NOT_FOUND) {
    if (GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES)
      return head + "the file is there, so a DLL that it needs was not found";
    if (std::strpbrk(path, "\\/:") != nullptr) return head + "there is no such file";
    return head + "no such DLL in the folders Windows searches, or a DLL that it needs is missing";
  }
  return head + system_message(code);
}

// Whether a loaded module is a program rather than a DLL, from its headers in memory: Windows
// loads a program of the same bitness as a module, which then has no exports of a DLL's.
bool is_program(HMODULE module) {
  const auto *base = reinterpret_cast<const unsigned char *>(module);
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  return (nt->FileHeader.Characteristics & IMAGE_FILE_DLL) == 0;
}

Library open_library(const char *path, std::string &error) {
  Library library = LoadLibraryW(wide(path).c_str());
  if (library == nullptr) error = load_failure(path, GetLastError());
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

#ifdef _WIN32
std::wstring wide(const std::string &utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], n);
  return text;
}

bool to_utf8(const wchar_t *text, std::size_t n, std::string &out) {
  out.clear();
  if (n == 0) return true;
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(n),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  out.assign(static_cast<std::size_t>(length), '\0');
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(n), &out[0],
                             length, nullptr, nullptr) == length;
}

std::string system_message(unsigned long code) {
  char *text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string message(text != nullptr ? text : "", n);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? "the system has no message for it" : message;
}
#endif

bool load_exports(const char *path, LoadedExports &exports, std::string &error) {
  const Library library = open_library(path, error);
  exports.library = library;
  const bool loaded = library != nullptr &&
                     resolve(library, "KWRSAEncode", exports.encode, error) &&
                     resolve(library, "KWRSAEncode_NoPadding", exports.encode_no_padding, error) &&
                     resolve(library, "KWRSADecode", exports.decode, error) &&
                     resolve(library, "KWRSADecode_NoPadding", exports.decode_no_padding, error) &&
                     resolve(library, "Test", exports.test, error);
#ifdef _WIN32
  if (!loaded && library != nullptr && is_program(library))
    error += ": the file is a program, not a DLL";
#endif
  return loaded;
}

std::string module_path(const LoadedExports &exports) {
  if (exports.library == nullptr) return "";
#ifdef _WIN32
  std::vector<wchar_t> units(32768);
  const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(exports.library), units.data(),
                                     static_cast<DWORD>(units.size()));
  std::string path;
  if (n == 0 || n >= units.size() || !to_utf8(units.data(), n, path)) return "";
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
