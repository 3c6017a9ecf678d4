# SPDX-License-Identifier: Apache-2.0
# The kwrsa command where it runs (under Wine for kwrsa.exe): keygen's two files, a text through
# encode and decode with them, a second keygen refused; and a text with CRs and a Ctrl-Z byte
# through the standard streams unchanged.
#   cmake -DKWRSA=... -DWORK=dir [-DEMULATOR=a|b|c] -P check_command.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Runs kwrsa with the arguments; standard input from the file named by input, if set.
function(kwrsa)
  set(from_file)
  if(input)
    set(from_file INPUT_FILE ${input})
  endif()
  execute_process(COMMAND ${emulator} ${KWRSA} ${ARGN} WORKING_DIRECTORY ${WORK} ${from_file}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(REGEX REPLACE "\n$" "" out "${out}")  # the line end kwrsa writes after its result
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

# Standard input and output carry bytes: a CR and a Ctrl-Z byte go through as they are. The
# decoded text is read from a file, as execute_process would drop the CR of a CR LF it captures.
string(ASCII 26 ctrl_z)
file(WRITE ${WORK}/text.txt "line one\r\nline two ${ctrl_z} after Ctrl-Z\n")
set(input ${WORK}/text.txt)
kwrsa(encode --key pair.private.pem)
unset(input)
execute_process(COMMAND ${emulator} ${KWRSA} decode --key pair.public.pem "${out}"
                WORKING_DIRECTORY ${WORK} OUTPUT_FILE ${WORK}/decoded.txt RESULT_VARIABLE rc)
file(READ ${WORK}/text.txt want HEX)
file(READ ${WORK}/decoded.txt got HEX)
if(NOT rc EQUAL 0 OR NOT got STREQUAL want)
  message(FATAL_ERROR "a text through standard input and output came back as ${got}, not "
                      "${want} (${rc})")
endif()
message(STATUS "a text with CRs and a Ctrl-Z byte goes through the standard streams unchanged")
file(REMOVE_RECURSE ${WORK})
