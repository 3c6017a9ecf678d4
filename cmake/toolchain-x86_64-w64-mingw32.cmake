# SPDX-License-Identifier: Apache-2.0
# 64-bit x86 Windows, for hosts that have moved to 64 bits.
set(KWRSA_MINGW_TRIPLET x86_64-w64-mingw32)
set(KWRSA_TARGET win64)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
# Debian keeps the 64-bit loader off PATH.
if(EXISTS /usr/lib/wine/wine64)
  set(KWRSA_WINE /usr/lib/wine/wine64)
else()
  set(KWRSA_WINE wine64)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
