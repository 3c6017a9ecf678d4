# SPDX-License-Identifier: Apache-2.0
# kwrsa keygen where the command runs (under Wine for kwrsa.exe): the two files, then a text
# through encode and decode with them, and a second keygen refused.
#   cmake -DKWRSA=... -DWORK=dir [-DEMULATOR=a|b|c] -P check_keygen.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(kwrsa)
  execute_process(COMMAND ${emulator} ${KWRSA} ${ARGN} WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
endfunction()

kwrsa(keygen pair)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/pair.private.pem OR NOT EXISTS ${WORK}/pair.public.pem)
  message(FATAL_ERROR "keygen failed (${rc}): ${out}${err}")
endif()
file(READ ${WORK}/pair.private.pem private)
if(NOT private MATCHES "^-----BEGIN PRIVATE KEY-----")
  message(FATAL_ERROR "the private key is not PKCS #8:\n${private}")
endif()
kwrsa(encode --key pair.private.pem "made by keygen")
set(base64 "${out}")
kwrsa(decode --key pair.public.pem "${base64}")
if(NOT out STREQUAL "made by keygen")
  message(FATAL_ERROR "the round trip with keygen's pair gave '${out}' (${rc}): ${err}")
endif()
kwrsa(keygen pair)
if(rc EQUAL 0 OR NOT err MATCHES "exists")
  message(FATAL_ERROR "a second keygen of the same NAME was not refused (${rc}): ${err}")
endif()
message(STATUS "keygen's pair goes through the library; a second keygen is refused")
