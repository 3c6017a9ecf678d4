# SPDX-License-Identifier: Apache-2.0
# The commit a build is made from, for what the build tells of itself (kwrsa --version and check,
# the Windows version resources, KWRSADll.buildinfo):
#   kwrsa_source_commit(DIR OUT)  OUT: the full hash of the commit that DIR's git checkout has
#                                 out, or "none" where DIR is not the top of a git checkout
#                                 (an unpacked tarball, even inside another repository).
# Included, it sets KWRSA_SOURCE_COMMIT for the project, and KWRSA_SOURCE_COMMIT_TEXT, the words
# a user reads ("commit" and 12 hex digits, or that the tree is outside git); a commit or a
# checkout configures the build again. As a script (cmake -DDIR=... -P this file) it prints the
# words for DIR.
function(kwrsa_source_commit dir out)
  set(commit none)
  find_program(KWRSA_GIT git)
  if(KWRSA_GIT)
    execute_process(COMMAND ${KWRSA_GIT} -C ${dir} rev-parse --show-toplevel HEAD
                    OUTPUT_VARIABLE lines RESULT_VARIABLE failed ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed)
      string(REPLACE "\n" ";" lines "${lines}")
      list(GET lines 0 top)
      list(GET lines 1 head)
      file(REAL_PATH ${dir} dir_real)
      file(REAL_PATH ${top} top_real)
      if(dir_real STREQUAL top_real AND head MATCHES "^[0-9a-f]+$")
        set(commit ${head})
      endif()
    endif()
  endif()
  set(${out} ${commit} PARENT_SCOPE)
endfunction()

function(kwrsa_source_commit_text commit out)
  if(commit STREQUAL "none")
    set(${out} "no commit: the source tree is outside git" PARENT_SCOPE)
  else()
    string(SUBSTRING ${commit} 0 12 short)
    set(${out} "commit ${short}" PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  kwrsa_source_commit(${DIR} commit)
  kwrsa_source_commit_text(${commit} text)
  message("${text}")
  return()
endif()

kwrsa_source_commit(${PROJECT_SOURCE_DIR} KWRSA_SOURCE_COMMIT)
kwrsa_source_commit_text(${KWRSA_SOURCE_COMMIT} KWRSA_SOURCE_COMMIT_TEXT)
if(NOT KWRSA_SOURCE_COMMIT STREQUAL "none")
  foreach(path HEAD logs/HEAD)
    execute_process(COMMAND ${KWRSA_GIT} -C ${PROJECT_SOURCE_DIR} rev-parse --git-path ${path}
                    OUTPUT_VARIABLE git_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE ${git_path})
      set(git_path ${PROJECT_SOURCE_DIR}/${git_path})
    endif()
    if(EXISTS ${git_path})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_path})
    endif()
  endforeach()
endif()
