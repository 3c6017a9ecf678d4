# SPDX-License-Identifier: Apache-2.0
# 32-bit x86 Windows, the library's real target.
set(KWRSA_MINGW_TRIPLET i686-w64-mingw32)
set(KWRSA_TARGET win32)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KWRSA_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
