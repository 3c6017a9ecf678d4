# SPDX-License-Identifier: Apache-2.0
# The CMake package of a KWRSADll bundle for Windows. With the unpacked bundle's folder on
# CMAKE_PREFIX_PATH, find_package(KWRSADll CONFIG REQUIRED) gives the imported target
# KWRSADll::KWRSADll: KWRSADll.dll, its header, and the import library of the consumer's
# toolchain, KWRSADll.lib for MSVC and clang-cl, libKWRSADll.dll.a for MinGW. The files stay
# where the bundle has them, at its top, three folders up from this one. KWRSADllConfigVersion
# refuses the bundle of the other bitness.
# A build for another system is told so, rather than handed a DLL it cannot link.
if(NOT WIN32)
  set(KWRSADll_FOUND FALSE)
  string(CONCAT KWRSADll_NOT_FOUND_MESSAGE
         "${CMAKE_CURRENT_LIST_DIR} is the CMake package of a KWRSADll bundle for Windows, and "
         "this build is for ${CMAKE_SYSTEM_NAME}: install KWRSADll there (docs/building.md) and "
         "find that")
  return()
endif()
get_filename_component(_kwrsa_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET KWRSADll::KWRSADll)
  add_library(KWRSADll::KWRSADll SHARED IMPORTED)
  if(MSVC)
    set(_kwrsa_implib "${_kwrsa_prefix}/KWRSADll.lib")
  else()
    set(_kwrsa_implib "${_kwrsa_prefix}/libKWRSADll.dll.a")
  endif()
  set_target_properties(KWRSADll::KWRSADll PROPERTIES
    IMPORTED_LOCATION "${_kwrsa_prefix}/KWRSADll.dll"
    IMPORTED_IMPLIB "${_kwrsa_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_kwrsa_prefix}")
  unset(_kwrsa_implib)
endif()
unset(_kwrsa_prefix)
