# SPDX-License-Identifier: Apache-2.0
# kwrsa check against a library that has the five exports but does something wrong: it must
# exit non-zero and name the check that failed (WANT, the start of a line of its report). A copy
# of kwrsa in WORK with the library beside it as OWN (the name kwrsa loads) then: with REFUSED,
# encode, decode and demo say that the library does not answer, and exit 1; with DEMO_FAILS, the
# demo shows the text changed, and exits 1.
#   cmake -DKWRSA=... -DLIBRARY=... -DWANT=... [-DEMULATOR=a|b|c] [-DREFUSED=ON -DKEYS=dir]
#         [-DDEMO_FAILS=ON] [-DWORK=dir -DOWN=name] -P check_wrong_library.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${KWRSA} check ${LIBRARY}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REPLACE "\r" "" out "${out}")
if(rc EQUAL 0)
  message(FATAL_ERROR "kwrsa check passed a library that does something wrong:\n${out}${err}")
endif()
string(FIND "${out}" "\n${WANT}" at)
if(at EQUAL -1 OR NOT out MATCHES "check: [0-9]+ passed, [1-9][0-9]* failed")
  message(FATAL_ERROR "kwrsa check failed without saying \"${WANT}\" (exit ${rc}):\n${out}${err}")
endif()
message(STATUS "kwrsa check fails the library (exit ${rc}), saying \"${WANT}\"")

if(DEMO_FAILS)
  # A library that answers wrongly beside kwrsa: its demo shows the text changed, and exits 1.
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  get_filename_component(name ${KWRSA} NAME)
  file(COPY ${KWRSA} DESTINATION ${WORK})
  file(COPY_FILE ${LIBRARY} ${WORK}/${OWN})
  execute_process(COMMAND ${emulator} ${WORK}/${name} demo WORKING_DIRECTORY ${WORK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 1 OR NOT out MATCHES "The text came back changed!")
    message(FATAL_ERROR "kwrsa demo with that library (exit ${rc}):\n${out}${err}")
  endif()
  file(REMOVE_RECURSE ${WORK})
  message(STATUS "demo with it says that the text came back changed, and exits 1")
endif()

if(REFUSED)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  get_filename_component(name ${KWRSA} NAME)
  file(COPY ${KWRSA} DESTINATION ${WORK})
  file(COPY_FILE ${LIBRARY} ${WORK}/${OWN})
  file(COPY ${KEYS}/rsa2048.pem DESTINATION ${WORK})
  foreach(command "encode;--key;rsa2048.pem;hi" "decode;--key;rsa2048.pem;QUJD" "demo")
    execute_process(COMMAND ${emulator} ${WORK}/${name} ${command} WORKING_DIRECTORY ${WORK}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    string(REPLACE "\r" "" err "${err}")
    if(NOT rc EQUAL 1 OR NOT err STREQUAL "kwrsa: the library does not answer\n" OR out)
      message(FATAL_ERROR "kwrsa ${command} with that library (exit ${rc}):\n${out}${err}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${WORK})
  message(STATUS "encode, decode and demo refuse it: \"the library does not answer\"")
endif()
