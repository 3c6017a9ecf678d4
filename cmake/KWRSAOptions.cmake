# SPDX-License-Identifier: Apache-2.0
# Compiler settings shared by every target of the project.

function(kwrsa_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wsign-conversion -Werror)
  endif()
endfunction()

option(KWRSA_DEBUG_INFO "Debug information in every binary (a release splits it off)" OFF)
if(KWRSA_DEBUG_INFO)
  add_compile_options(-g)
endif()

if(KWRSA_SANITIZE)
  add_compile_options(-fsanitize=${KWRSA_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KWRSA_SANITIZE})
endif()

if(KWRSA_BUILD_FUZZERS)
  # Coverage for libFuzzer in everything the fuzzers link; their own main comes with
  # -fsanitize=fuzzer on the fuzz targets alone.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(MINGW)
  # One file for the host: what a binary uses of the C and C++ runtimes and winpthread goes inside
  # it (the DLL uses no C++ runtime and no winpthread). The PE time stamp is left at zero, so that
  # the same sources always give the same file.
  add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
  # The oldest Windows the binaries run on, as their PE headers tell it: Windows Vista (6.0), the
  # first with the slim reader/writer locks and condition variables that they import. The
  # release check holds every imported function to that version.
  add_link_options(-Wl,--major-os-version,6,--minor-os-version,0
                   -Wl,--major-subsystem-version,6,--minor-subsystem-version,0)
endif()

# Hardened as the OpenSSL inside the DLLs is: a stack protector and the C library's checked
# functions (with MinGW, libssp comes inside each binary, through -static), relocations made
# read-only at load on Linux, and on Windows the address randomisation (high-entropy on 64
# bits) and non-executable data that the linker would give by default, asked for explicitly.
# The sanitizers and the fuzzers instrument the same places themselves.
if(NOT MSVC AND NOT KWRSA_SANITIZE AND NOT KWRSA_BUILD_FUZZERS)
  add_compile_options(-fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  add_link_options(-fstack-protector-strong)
  if(MINGW)
    add_link_options(-Wl,--dynamicbase -Wl,--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      add_link_options(-Wl,--high-entropy-va)
    endif()
  elseif(NOT APPLE)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
  endif()
endif()

# No path of the machine that built it in what is built (__FILE__ in OpenSSL's allocation
# macros, debug information): the sources, the build tree and the OpenSSL headers are named by
# fixed stand-ins. GCC and Clang take the last map that matches, so the build tree, which may
# lie inside the sources, comes after them.
if(NOT MSVC)
  set(kwrsa_prefix_maps "${PROJECT_SOURCE_DIR}=.")
  if(OPENSSL_ROOT_DIR)
    list(APPEND kwrsa_prefix_maps "${OPENSSL_ROOT_DIR}=openssl")
  endif()
  list(APPEND kwrsa_prefix_maps "${PROJECT_BINARY_DIR}=build")
  foreach(map IN LISTS kwrsa_prefix_maps)
    add_compile_options("-ffile-prefix-map=${map}")
  endforeach()
endif()

# A build for the constant-time test: the library's declassify helper tells valgrind's memcheck
# which facts about a private key's text are public, so that memcheck can report every branch
# and memory address that a secret byte decides. Off in every build that ships.
option(KWRSA_CONSTANT_TIME_VALIDATION "Constant-flow validation of key reading under memcheck" OFF)
if(KWRSA_CONSTANT_TIME_VALIDATION)
  add_compile_definitions(KWRSA_CONSTANT_TIME_VALIDATION)
endif()
