# SPDX-License-Identifier: Apache-2.0
# For the check scripts that read built files with a tool: run(OUT COMMAND...) sets OUT to the
# command's output, and stops the check if the command fails.
function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
