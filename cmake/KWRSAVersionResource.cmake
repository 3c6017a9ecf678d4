# SPDX-License-Identifier: Apache-2.0
# Version resources for the Windows binaries: the project's version, and in Comments the
# OpenSSL inside (its version and, for Debian's source package, the package version).
enable_language(RC)

set(KWRSA_OPENSSL_INSIDE "OpenSSL ${OPENSSL_VERSION}")
if(EXISTS ${OPENSSL_ROOT_DIR}/kwrsa-openssl.txt)
  file(STRINGS ${OPENSSL_ROOT_DIR}/kwrsa-openssl.txt kwrsa_openssl_info)
  foreach(line IN LISTS kwrsa_openssl_info)
    if(line MATCHES "^([a-z]+)=(.*)$")
      set(kwrsa_openssl_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(KWRSA_OPENSSL_INSIDE "OpenSSL ${kwrsa_openssl_version}")
  if(kwrsa_openssl_package)
    string(APPEND KWRSA_OPENSSL_INSIDE " (Debian source package ${kwrsa_openssl_package})")
  endif()
endif()

# Adds a version resource to target: kind is DLL or APP.
function(kwrsa_version_resource target kind file_name description)
  set(KWRSA_RC_FILETYPE VFT_${kind})
  set(KWRSA_RC_NAME ${target})
  set(KWRSA_RC_FILENAME ${file_name})
  set(KWRSA_RC_DESCRIPTION "${description}")
  set(KWRSA_RC_COMMENTS "Built with ${KWRSA_OPENSSL_INSIDE}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/frame/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # ProductVersion names the checkout's state as it is when the binary is built.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${KWRSA_SOURCE_COMMIT_HEADER})
  add_dependencies(${target} kwrsa_source_commit)
endfunction()
