# SPDX-License-Identifier: Apache-2.0
# Checks a built library's export table, and for a Windows DLL its format and imports:
#   cmake -DLIBRARY=... -DTOOL=nm|objdump [-DMACHINE=i386|x86-64] -P check_exports.cmake
set(expected KWRSADecode KWRSADecode_NoPadding KWRSAEncode KWRSAEncode_NoPadding Test)

include(${CMAKE_CURRENT_LIST_DIR}/../support/run_tool.cmake)

# The first group of pattern in every line of text.
function(names_in text pattern out)
  set(found "")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line MATCHES "${pattern}")
      list(APPEND found ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

if(TOOL MATCHES "nm$")
  run(table ${TOOL} -D --defined-only ${LIBRARY})
  names_in("${table}" "^[0-9a-fA-F]+ [A-Za-z] ([^ @]+)" names)
else()
  run(header ${TOOL} -f ${LIBRARY})
  if(MACHINE STREQUAL "i386" AND NOT header MATCHES "file format pei-i386")
    message(FATAL_ERROR "${LIBRARY} is not PE32 for i386:\n${header}")
  endif()
  if(MACHINE STREQUAL "x86-64" AND NOT header MATCHES "file format pei-x86-64")
    message(FATAL_ERROR "${LIBRARY} is not PE32+ for x86-64:\n${header}")
  endif()
  run(table ${TOOL} -p ${LIBRARY})
  # Export names follow the "[Ordinal/Name Pointer] Table" heading, one "[ n] name" a line.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]*\\[[ 0-9]+\\][^\n]*\n)*)"
         export_block "${table}")
  names_in("${CMAKE_MATCH_1}" "\\][ \t]+([^ \t]+)" names)
  # Only Windows' own DLLs may be imported: everything else is linked in.
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${table}")
  set(allowed "^(kernel32|user32|advapi32|ws2_32|crypt32|gdi32|msvcrt|bcrypt|ntdll|shell32|ole32|api-ms-win-[a-z0-9-]+)\\.dll$")
  foreach(entry IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${entry}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" lower)
    if(NOT lower MATCHES "${allowed}")
      message(FATAL_ERROR "${LIBRARY} imports ${dll}, which a host would have to ship")
    endif()
    message(STATUS "imports ${dll}")
  endforeach()
endif()

list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${names}], expected exactly [${expected}]")
endif()
message(STATUS "${LIBRARY} exports exactly: ${names}")
