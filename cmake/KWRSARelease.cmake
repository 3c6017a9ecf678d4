# SPDX-License-Identifier: Apache-2.0
# The release: both Windows DLLs built in trees of their own (with debug information, to be
# split off) and bundled into dist/KWRSADll-VERSION-TARGET.zip by scripts/make-bundle.py; then
# the NuGet package dist/KWRSADll.VERSION.nupkg (scripts/make-nuget.py): the zips' DLLs, the
# Linux library built here natively, and the managed assembly that the .NET SDK compiles.
#   cmake --workflow --preset release
# The same commit gives the same files, byte for byte: the time stamps inside the zips are
# those of the last commit (SOURCE_DATE_EPOCH, if set, wins), read when the bundle is made.
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/KWRSADebianPython.cmake)
find_program(KWRSA_LLVM_DLLTOOL llvm-dlltool REQUIRED)

set(KWRSA_RELEASE_TARGETS win32 win64 CACHE STRING "Windows targets of the release")
set(KWRSA_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Where the bundles are written")

set(toolchain_win32 ${PROJECT_SOURCE_DIR}/cmake/toolchain-i686-w64-mingw32.cmake)
set(toolchain_win64 ${PROJECT_SOURCE_DIR}/cmake/toolchain-x86_64-w64-mingw32.cmake)
foreach(target IN LISTS KWRSA_RELEASE_TARGETS)
  ExternalProject_Add(kwrsa_${target}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${target}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain_${target}} -DCMAKE_BUILD_TYPE=Release
               -DKWRSA_DEBUG_INFO=ON -DKWRSA_BUILD_TESTS=OFF -DKWRSA_BUILD_BENCH=OFF
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_CONFIGURE ON
    USES_TERMINAL_BUILD ON)
  add_custom_target(bundle_${target} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KWRSA_DIST_DIR}
    COMMAND ${KWRSA_DEBIAN_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/make-bundle.py
            --target ${target} --build ${CMAKE_BINARY_DIR}/${target}
            --source ${PROJECT_SOURCE_DIR} --version ${PROJECT_VERSION}
            --out ${KWRSA_DIST_DIR} --dlltool ${KWRSA_LLVM_DLLTOOL}
    DEPENDS kwrsa_${target}
    VERBATIM)
endforeach()

# The Linux library of the NuGet package: the library alone, built natively in a tree of its own.
ExternalProject_Add(kwrsa_linux
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/linux
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DKWRSA_BUILD_TESTS=OFF -DKWRSA_BUILD_TOOLS=OFF
             -DKWRSA_BUILD_BENCH=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build . --target KWRSADll
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
# Without the .NET SDK or the reference packages the zips are made alone, with a warning; the
# release check fails on the missing package.
find_program(KWRSA_DOTNET dotnet)
if(DEFINED ENV{KWRSA_CACHE})
  set(kwrsa_cache $ENV{KWRSA_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(kwrsa_cache $ENV{XDG_CACHE_HOME}/kwrsa)
else()
  set(kwrsa_cache $ENV{HOME}/.cache/kwrsa)
endif()
if(DEFINED ENV{KWRSA_SOURCE_CACHE})
  set(kwrsa_sources $ENV{KWRSA_SOURCE_CACHE})
else()
  set(kwrsa_sources ${kwrsa_cache}/sources)
endif()
# netstandard2.0's reference packages, which scripts/install-deps.sh fetched into the source cache.
file(SHA256 ${PROJECT_SOURCE_DIR}/src/dotnet/reference-packages.txt references_key)
string(SUBSTRING ${references_key} 0 12 references_key)
set(references ${kwrsa_sources}/nuget-${references_key})
if(NOT KWRSA_DOTNET)
  message(WARNING "No NuGet package: it needs the .NET SDK 10 (dotnet on PATH); install it, then "
                  "run scripts/install-deps.sh windows")
elseif(NOT EXISTS ${references}/.complete)
  message(WARNING "No NuGet package: netstandard2.0's reference packages are not in "
                  "${references}: run scripts/install-deps.sh windows")
else()
  add_custom_target(nuget_package ALL
    COMMAND ${KWRSA_DEBIAN_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/make-nuget.py
            --source ${PROJECT_SOURCE_DIR} --version ${PROJECT_VERSION}
            --linux-build ${CMAKE_BINARY_DIR}/linux --dist ${KWRSA_DIST_DIR}
            --dotnet ${KWRSA_DOTNET} --references ${references}
            --work ${CMAKE_BINARY_DIR}/nuget
    DEPENDS kwrsa_linux bundle_win32 bundle_win64
    VERBATIM)
endif()
