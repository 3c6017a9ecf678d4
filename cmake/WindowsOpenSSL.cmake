# SPDX-License-Identifier: Apache-2.0
# For a Windows target: OpenSSL built from source by the project's script (cached outside the
# build tree), unless OPENSSL_ROOT_DIR names one already. The script runs at every configure,
# cheaply once its build is cached, so that a build tree follows a change of OpenSSL's version
# or options instead of keeping the build it first found.
if(NOT OPENSSL_ROOT_DIR OR KWRSA_OPENSSL_FROM_SCRIPT)
  message(STATUS "Building or reusing OpenSSL for ${KWRSA_TARGET}")
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-openssl.sh ${KWRSA_TARGET}
    OUTPUT_VARIABLE kwrsa_openssl_prefix
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE kwrsa_openssl_rc)
  if(NOT kwrsa_openssl_rc EQUAL 0 OR NOT IS_DIRECTORY "${kwrsa_openssl_prefix}")
    message(FATAL_ERROR "OpenSSL for ${KWRSA_TARGET} could not be built")
  endif()
  if(NOT kwrsa_openssl_prefix STREQUAL OPENSSL_ROOT_DIR)
    # What FindOpenSSL found in another build must be looked for again.
    foreach(var OPENSSL_INCLUDE_DIR OPENSSL_CRYPTO_LIBRARY OPENSSL_SSL_LIBRARY LIB_EAY SSL_EAY
                LIB_EAY_DEBUG LIB_EAY_RELEASE SSL_EAY_DEBUG SSL_EAY_RELEASE)
      unset(${var} CACHE)
    endforeach()
  endif()
  set(OPENSSL_ROOT_DIR ${kwrsa_openssl_prefix} CACHE PATH "OpenSSL for the target" FORCE)
  set(KWRSA_OPENSSL_FROM_SCRIPT ON CACHE INTERNAL "OPENSSL_ROOT_DIR comes from the script")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${OPENSSL_ROOT_DIR})
set(OPENSSL_USE_STATIC_LIBS TRUE)
