# SPDX-License-Identifier: Apache-2.0
# What a built binary is, read from the file as a loader or an auditor reads it:
#   cmake -DBINARY=... -DFORMAT=elf -DREADELF=... -P check_binary.cmake
#   cmake -DBINARY=... -DFORMAT=pe -DOBJDUMP=... -DNM=... -DSTRIP=... [-DSYMBOLS=debug file]
#         [-DPLATFORM=win32|win64] [-DIMPORTS=A.dll|B.dll] [-DWEIGHED=ON] -P check_binary.cmake
# SYMBOLS names the file that holds a stripped binary's symbols (its split-off debug file).
# ELF: relocations read-only after load (GNU_RELRO and BIND_NOW) and a stack protector (a call of
# __stack_chk_fail). PE: address randomisation and non-executable data in DllCharacteristics
# (high-entropy randomisation on win64), a stack protector (__stack_chk_guard among the
# symbols), exactly the DLLs named imported, and with WEIGHED a stripped size no more than the
# target's DLL may have.
# What each target's DLL may weigh, stripped: what its transforms need (2.77 MiB and 3.54 MiB
# when these were set), with a little room for OpenSSL's updates.
set(max_stripped_win32 3145728)  # 3 MiB
set(max_stripped_win64 3879731)  # 3.7 MiB

set(problems "")
function(problem text)
  set(problems "${problems}\n  ${text}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/../support/run_tool.cmake)

if(FORMAT STREQUAL "elf")
  run(segments ${READELF} -lW ${BINARY})
  if(NOT segments MATCHES "GNU_RELRO")
    problem("no GNU_RELRO segment")
  endif()
  run(dynamic ${READELF} -dW ${BINARY})
  if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
    problem("not bound at load (no BIND_NOW): part of the relocations stay writable")
  endif()
  run(symbols ${READELF} --dyn-syms -W ${BINARY})
  if(NOT symbols MATCHES "UND __stack_chk_fail")
    problem("no stack protector (no call of __stack_chk_fail)")
  endif()
elseif(FORMAT STREQUAL "pe")
  run(headers ${OBJDUMP} -p ${BINARY})
  string(REGEX MATCH "DllCharacteristics[ \t]+([0-9a-fA-F]+)" _ "${headers}")
  math(EXPR characteristics "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
  set(wanted "64=DYNAMIC_BASE (address randomisation)" "256=NX_COMPAT (non-executable data)")
  if(PLATFORM STREQUAL "win64")
    list(APPEND wanted "32=HIGH_ENTROPY_VA (high-entropy address randomisation)")
  endif()
  foreach(pair IN LISTS wanted)
    string(REGEX MATCH "^[0-9]+" bit "${pair}")
    string(REGEX REPLACE "^[0-9]+=" "" name "${pair}")
    math(EXPR set "${characteristics} & ${bit}")
    if(set EQUAL 0)
      problem("DllCharacteristics lacks ${name}")
    endif()
  endforeach()
  if(NOT SYMBOLS)
    set(SYMBOLS ${BINARY})
  endif()
  run(symbols ${NM} ${SYMBOLS})
  if(NOT symbols MATCHES "__stack_chk_guard")
    problem("no stack protector (no __stack_chk_guard)")
  endif()
  if(DEFINED IMPORTS)
    string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${headers}")
    set(imported "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "DLL Name: " "" name "${line}")
      string(STRIP "${name}" name)
      string(TOUPPER "${name}" name)
      list(APPEND imported "${name}")
    endforeach()
    list(SORT imported)
    string(REPLACE "|" ";" expected "${IMPORTS}")
    string(TOUPPER "${expected}" expected)
    list(SORT expected)
    if(NOT imported STREQUAL expected)
      problem("imports ${imported}, not exactly ${expected}")
    endif()
  endif()
  # The rest is read from the binary as shipped, stripped of its symbols.
  get_filename_component(name ${BINARY} NAME)
  set(stripped ${CMAKE_CURRENT_BINARY_DIR}/${name}.stripped)
  run(_ ${STRIP} -o ${stripped} ${BINARY})
  # OpenSSL's fatal-error reporter may show no dialog box, and its service check may not look
  # for a hook in the host's executable.
  foreach(text "OpenSSL: FATAL" "_OPENSSL_isservice")
    file(STRINGS ${stripped} found REGEX "${text}" LIMIT_COUNT 1)
    if(found)
      problem("holds \"${text}\": OpenSSL's window-system branches are still inside")
    endif()
  endforeach()
  file(SIZE ${stripped} size)
  file(REMOVE ${stripped})
  if(WEIGHED)
    set(most ${max_stripped_${PLATFORM}})
    if(size GREATER most)
      problem("stripped, ${size} bytes: more than ${most}")
    endif()
    message(STATUS "${name} stripped: ${size} bytes (at most ${most})")
  endif()
else()
  message(FATAL_ERROR "unknown FORMAT ${FORMAT}")
endif()

if(problems)
  message(FATAL_ERROR "${BINARY}:${problems}")
endif()
message(STATUS "${BINARY}: as it must be")
