# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts in place: the library (and on Linux the link libKWRSADll.so), its
# header, the kwrsa command, a CMake package (find_package(KWRSADll) gives KWRSADll::KWRSADll)
# and a pkg-config file.
include(CMakePackageConfigHelpers)

set(kwrsa_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KWRSADll)

install(TARGETS KWRSADll EXPORT KWRSADllTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/KWRSADll.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(NOT WIN32)
  # libKWRSADll.so beside it, for linkers that name a library by -lKWRSADll: Free Pascal's
  # external 'KWRSADll' does.
  file(CREATE_LINK KWRSADll.so.${PROJECT_VERSION_MAJOR} ${PROJECT_BINARY_DIR}/libKWRSADll.so
       SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/libKWRSADll.so DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET kwrsa)
  install(TARGETS kwrsa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT KWRSADllTargets NAMESPACE KWRSADll:: DESTINATION ${kwrsa_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KWRSADllConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/KWRSADllConfig.cmake
                              INSTALL_DESTINATION ${kwrsa_cmake_dir})
# The major version is the ABI: 1.x hosts take any later 1.y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KWRSADllConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KWRSADllConfig.cmake
              ${PROJECT_BINARY_DIR}/KWRSADllConfigVersion.cmake
        DESTINATION ${kwrsa_cmake_dir})

if(NOT WIN32)
  file(RELATIVE_PATH kwrsa_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/KWRSADll.pc.in ${PROJECT_BINARY_DIR}/KWRSADll.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/KWRSADll.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
