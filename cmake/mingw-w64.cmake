# SPDX-License-Identifier: Apache-2.0
# Shared part of the mingw-w64 toolchain files: set KWRSA_MINGW_TRIPLET and KWRSA_TARGET first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KWRSA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KWRSA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KWRSA_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${KWRSA_MINGW_TRIPLET}-objdump CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${KWRSA_MINGW_TRIPLET}-dlltool CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${KWRSA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine, quietly, in a prefix of the project's own outside the build tree.
if(DEFINED ENV{KWRSA_WINEPREFIX})
  set(kwrsa_wineprefix $ENV{KWRSA_WINEPREFIX})
else()
  set(kwrsa_wineprefix $ENV{HOME}/.cache/kwrsa/wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEPREFIX=${kwrsa_wineprefix} WINEDLLOVERRIDES=mscoree,mshtml=
    ${KWRSA_WINE})
