# SPDX-License-Identifier: Apache-2.0
# For a Windows target: OpenSSL built from source by the project's script (cached outside the
# build tree), unless OPENSSL_ROOT_DIR names one already.
if(NOT OPENSSL_ROOT_DIR)
  message(STATUS "Building or reusing OpenSSL for ${KWRSA_TARGET}")
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-openssl.sh ${KWRSA_TARGET}
    OUTPUT_VARIABLE kwrsa_openssl_prefix
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE kwrsa_openssl_rc)
  if(NOT kwrsa_openssl_rc EQUAL 0 OR NOT IS_DIRECTORY "${kwrsa_openssl_prefix}")
    message(FATAL_ERROR "OpenSSL for ${KWRSA_TARGET} could not be built")
  endif()
  set(OPENSSL_ROOT_DIR ${kwrsa_openssl_prefix} CACHE PATH "OpenSSL for the target" FORCE)
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${OPENSSL_ROOT_DIR})
set(OPENSSL_USE_STATIC_LIBS TRUE)
