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

# Tests run under Wine, quietly, in a prefix of the project's own outside the build tree, with
# the one server that the suite keeps for its length (scripts/wineserver.sh; the tests' fixture
# starts it and writes KWRSA_WINESERVER_STATE).
if(DEFINED ENV{KWRSA_WINEPREFIX})
  set(kwrsa_wineprefix $ENV{KWRSA_WINEPREFIX})
else()
  set(kwrsa_wineprefix $ENV{HOME}/.cache/kwrsa/wine)
endif()
get_filename_component(kwrsa_source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(KWRSA_WINESERVER_STATE ${CMAKE_BINARY_DIR}/wineserver.state)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEPREFIX=${kwrsa_wineprefix} WINEDLLOVERRIDES=mscoree,mshtml=
    bash ${kwrsa_source}/scripts/wineserver.sh run ${KWRSA_WINESERVER_STATE}
    ${KWRSA_WINE})
