// SPDX-License-Identifier: Apache-2.0
// Loads KWRSADll at run time and resolves its exports by name, as a host does: LoadLibrary and
// GetProcAddress on Windows, dlopen and dlsym elsewhere.
#ifndef KWRSA_TOOLS_LOADER_H
#define KWRSA_TOOLS_LOADER_H

#include "KWRSADll.h"

#include <string>

namespace kwrsa {

struct LoadedExports {
  KWRSAEncode_fn encode = nullptr;
  KWRSAEncode_fn encode_no_padding = nullptr;
  KWRSADecode_fn decode = nullptr;
  KWRSADecode_fn decode_no_padding = nullptr;
  KWRSATest_fn test = nullptr;
  void *library = nullptr;  // the loaded module's handle
};

// Loads the library at path (UTF-8, on Windows too) and fills exports; on failure returns false
// and says why in error: on Windows the error code, and its cause where the loader can tell it (a
// folder; a program rather than a DLL, or a DLL for the other bitness, read from the file's PE
// header; a missing file or a missing DLL that it needs) or else the system's message for it;
// elsewhere dlerror's text. A program that Windows loads is told as one where it lacks the exports.
// The library stays loaded until unload_exports, or for the life of the process.
bool load_exports(const char *path, LoadedExports &exports, std::string &error);

// The full path of the file that the system loaded for exports, as its loader reports it
// (dlinfo on Linux; GetModuleFileNameW on Windows, as UTF-8): a name without a folder is found
// along the loader's own search path, which is not the current folder. "" when it cannot say.
std::string module_path(const LoadedExports &exports);

#ifdef _WIN32
// A UTF-8 text as UTF-16, the form in which the system's W functions take a file's name, so that
// a name works whatever the code page of the A functions.
std::wstring wide(const std::string &utf8);

// A UTF-16 text of n units as UTF-8 in out; false where it is not UTF-16 (half of a surrogate
// pair alone).
bool to_utf8(const wchar_t *text, std::size_t n, std::string &out);

// The system's message for a Windows error code (FormatMessage), without its final full stop.
std::string system_message(unsigned long code);
#endif

// Unloads a library that load_exports loaded (FreeLibrary, dlclose) and clears exports.
void unload_exports(LoadedExports &exports);

}  // namespace kwrsa

#endif
