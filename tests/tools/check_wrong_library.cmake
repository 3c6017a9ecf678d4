# SPDX-License-Identifier: Apache-2.0
# kwrsa check against a library that has the five exports but answers wrongly: it must exit
# non-zero and name the checks that failed.
#   cmake -DKWRSA=... -DLIBRARY=... [-DEMULATOR=a|b|c] -P check_wrong_library.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${KWRSA} check ${LIBRARY}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(rc EQUAL 0)
  message(FATAL_ERROR "kwrsa check passed a library that answers wrongly:\n${out}${err}")
endif()
if(NOT out MATCHES "FAILED: 1024-bit key, PKCS #1 v1.5, no text: the known Base64 text" OR
   NOT out MATCHES "check: [0-9]+ passed, [1-9][0-9]* failed")
  message(FATAL_ERROR "kwrsa check failed without naming the checks (exit ${rc}):\n${out}${err}")
endif()
message(STATUS "kwrsa check fails against a library that answers wrongly (exit ${rc}), naming the checks")
