// SPDX-License-Identifier: Apache-2.0
// Where the library kwrsa calls is found. kwrsa loads it at run time by path, as a host does,
// so that kwrsa check can unload it and load it again, and can be pointed at any copy of it.
#ifndef KWRSA_TOOLS_LIBRARY_H
#define KWRSA_TOOLS_LIBRARY_H

#include <string>

// The library beside kwrsa (KWRSADll.dll beside kwrsa.exe; on Linux KWRSADll.so beside kwrsa,
// else the installed one).
std::string default_library();

// The full path of a file, as the system resolves it.
std::string full_path(const std::string &path);

#endif
