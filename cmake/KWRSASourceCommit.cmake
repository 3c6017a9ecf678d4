# SPDX-License-Identifier: Apache-2.0
# The commit a build is made from, for what the build tells of itself (kwrsa --version and check,
# the Windows version resources, KWRSADll.buildinfo):
#   kwrsa_source_state(DIR COMMIT TEXT)
#     COMMIT  the full hash of the commit that DIR's git checkout has out; "none" where DIR is
#             not the top of a git checkout (an unpacked tarball, even inside another
#             repository), "unread" where it is one that git does not read.
#     TEXT    the words a user reads: "commit" and 12 hex digits, with ", with uncommitted
#             changes" after them where the checkout differs from that commit (a tracked file
#             changed, or a file that git neither tracks nor ignores: as KWRSADll.buildinfo
#             says it); "no commit: the source tree is outside git"; or "git does not read this
#             checkout: " and git's own reason.
# Included, it sets KWRSA_SOURCE_COMMIT for the project (a commit or a checkout configures the
# build again), and the target kwrsa_source_commit, which at every build writes the state of the
# checkout as it is then into KWRSA_SOURCE_COMMIT_HEADER (KWRSA_SOURCE_COMMIT_TEXT and
# KWRSA_PRODUCT_VERSION, for C++ and resource scripts) and KWRSA_SOURCE_COMMIT_FILE (TEXT, then
# COMMIT), each rewritten only when it changes: an edit made after configuring is told too.
# As a script, cmake -DDIR=... -P this file prints TEXT for DIR; with -DHEADER=...
# -DTEXT_FILE=... -DVERSION=... it writes the two files.
function(kwrsa_source_state dir commit_out text_out)
  # git's reasons in its own words, the same on every machine.
  set(saved_lc_all "$ENV{LC_ALL}")
  set(ENV{LC_ALL} C)
  set(commit none)
  set(text "no commit: the source tree is outside git")
  find_program(KWRSA_GIT git)
  # A checkout has .git at its top (a folder, or a file in a worktree): without it DIR is outside
  # git, whatever surrounds it; with it, git has to read it.
  if(EXISTS ${dir}/.git AND NOT KWRSA_GIT)
    set(commit unread)
    set(text "git does not read this checkout: no git command was found")
  elseif(EXISTS ${dir}/.git)
    execute_process(COMMAND ${KWRSA_GIT} -C ${dir} rev-parse --show-toplevel HEAD
                    OUTPUT_VARIABLE lines ERROR_VARIABLE reason RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH ${dir} dir_real)
    if(failed)
      # The first line of git's message, without its "fatal: ", and the checkout's own path
      # named as such: the words go into the binaries, which hold no path of the machine.
      string(REGEX REPLACE "\n.*" "" reason "${reason}")
      string(REGEX REPLACE "^(fatal|error): " "" reason "${reason}")
      string(REPLACE "'${dir_real}'" "the source tree" reason "${reason}")
      string(REPLACE "${dir_real}" "the source tree" reason "${reason}")
      string(REPLACE "\"" "'" reason "${reason}")
      string(REPLACE "\\" "/" reason "${reason}")
      if(reason STREQUAL "")
        set(reason "git gave no reason")
      endif()
      set(commit unread)
      set(text "git does not read this checkout: ${reason}")
    else()
      string(REPLACE "\n" ";" lines "${lines}")
      list(GET lines 0 top)
      list(GET lines 1 head)
      file(REAL_PATH ${top} top_real)
      if(dir_real STREQUAL top_real AND head MATCHES "^[0-9a-f]+$")
        set(commit ${head})
        string(SUBSTRING ${commit} 0 12 short)
        set(text "commit ${short}")
        # No optional locks: a build's look at the checkout never contends with a git command
        # the user runs at the same time.
        execute_process(COMMAND ${KWRSA_GIT} --no-optional-locks -C ${dir} status --porcelain
                        OUTPUT_VARIABLE changes RESULT_VARIABLE status_failed ERROR_QUIET)
        if(status_failed OR NOT changes STREQUAL "")
          string(APPEND text ", with uncommitted changes")
        endif()
      endif()
    endif()
  endif()
  set(ENV{LC_ALL} "${saved_lc_all}")
  set(${commit_out} ${commit} PARENT_SCOPE)
  set(${text_out} "${text}" PARENT_SCOPE)
endfunction()

# Writes content to path, unless path holds it already: what depends on it is built again only
# when the state changed.
function(kwrsa_write_if_changed path content)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${path} "${content}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  kwrsa_source_state(${DIR} commit text)
  if(NOT DEFINED HEADER)
    message("${text}")
    return()
  endif()
  kwrsa_write_if_changed(${HEADER} "/* The state of the source checkout this build was made from. */
#define KWRSA_SOURCE_COMMIT_TEXT \"${text}\"
#define KWRSA_PRODUCT_VERSION \"${VERSION} (${text})\"
")
  kwrsa_write_if_changed(${TEXT_FILE} "${text}\n${commit}\n")
  return()
endif()

kwrsa_source_state(${PROJECT_SOURCE_DIR} KWRSA_SOURCE_COMMIT unused)
if(NOT KWRSA_SOURCE_COMMIT MATCHES "^(none|unread)$")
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

set(KWRSA_SOURCE_COMMIT_HEADER ${PROJECT_BINARY_DIR}/generated/kwrsa_source_commit.h)
set(KWRSA_SOURCE_COMMIT_FILE ${PROJECT_BINARY_DIR}/generated/source_commit.txt)
add_custom_target(kwrsa_source_commit ALL
  COMMAND ${CMAKE_COMMAND} -DDIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DHEADER=${KWRSA_SOURCE_COMMIT_HEADER} -DTEXT_FILE=${KWRSA_SOURCE_COMMIT_FILE}
          -P ${CMAKE_CURRENT_LIST_FILE}
  BYPRODUCTS ${KWRSA_SOURCE_COMMIT_HEADER} ${KWRSA_SOURCE_COMMIT_FILE}
  COMMENT "Reading the state of the source checkout"
  VERBATIM)
