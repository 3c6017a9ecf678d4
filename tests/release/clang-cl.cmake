# SPDX-License-Identifier: Apache-2.0
# clang-cl and lld-link for Windows, an MSVC-style toolchain:
#   -DKWRSA_CLANG_CL=PATH (clang by the name clang-cl, which takes cl.exe's command line)
#   -DKWRSA_MSVC_TARGET=i686|x86_64
# There is no Windows SDK or MSVC C runtime here, so CMake's checks only compile, and a program
# names its libraries itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KWRSA_MSVC_TARGET})
set(CMAKE_C_COMPILER ${KWRSA_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET ${KWRSA_MSVC_TARGET}-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_MT llvm-mt)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KWRSA_CLANG_CL KWRSA_MSVC_TARGET)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
