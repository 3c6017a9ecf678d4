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
};

// Loads the library at path (kept loaded for the life of the process) and fills exports; on
// failure returns false and says why in error.
bool load_exports(const char *path, LoadedExports &exports, std::string &error);

}  // namespace kwrsa

#endif
