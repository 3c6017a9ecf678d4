# SPDX-License-Identifier: Apache-2.0
# Runs the surroundings host as a host's machine might run it and checks what the library took
# from its surroundings and how the process ended:
#   cmake -DCHECK=configuration|host_configuration|trace|ia32cap|exit -DHOST=... -DLIBRARY=...
#         [-DMODULE=...] [-DCONFIG_HOST=... -DCONF=...] [-DEMULATOR=a|b|c] [-DWORK=dir] [-DRUNS=n]
#         -P check_surroundings.cmake
# EMULATOR is the command that runs a Windows program (Wine), its words separated by "|".
string(REPLACE "|" ";" emulator "${EMULATOR}")

# A path as the program under test names it: Wine sees the Unix file system as drive Z:.
function(program_path path out)
  if(emulator)
    set(path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Runs the host with extra environment (a list of NAME=VALUE); sets out, err and rc.
function(run_host mode environment)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${environment} ${emulator} ${HOST} ${mode} ${LIBRARY}
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result TIMEOUT 120)
  set(out "${output}" PARENT_SCOPE)
  set(err "${error}" PARENT_SCOPE)
  set(rc "${result}" PARENT_SCOPE)
endfunction()

# The host's set of calls must give the same results as in clean surroundings.
function(expect_same_calls what environment)
  run_host(calls "")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "clean surroundings: the host failed (${rc}):\n${out}${err}")
  endif()
  set(clean "${out}")
  run_host(calls "${environment}")
  if(NOT rc EQUAL 0 OR NOT out STREQUAL clean)
    message(FATAL_ERROR "${what}: the results changed (exit ${rc}):\n${out}${err}\n"
                        "instead of:\n${clean}")
  endif()
  message(STATUS "${what}: every result as in clean surroundings")
endfunction()

if(CHECK STREQUAL "configuration")
  # OPENSSL_CONF names a configuration that would load the marker module as an engine and as
  # a provider.
  # The module is a copy in the run's own folder, where its marker would land.
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  file(COPY ${MODULE} DESTINATION ${WORK})
  get_filename_component(module ${MODULE} NAME)
  set(module ${WORK}/${module})
  program_path(${module} MODULE_IN_CONF)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/hostile.cnf.in ${WORK}/hostile.cnf @ONLY)
  program_path(${WORK}/hostile.cnf conf)
  expect_same_calls("OPENSSL_CONF naming an engine and a provider" "OPENSSL_CONF=${conf}")
  if(EXISTS ${module}.loaded)
    message(FATAL_ERROR "the module named by the configuration was loaded into the host")
  endif()
  message(STATUS "the module named by the configuration was never loaded")
  file(REMOVE_RECURSE ${WORK})

elseif(CHECK STREQUAL "host_configuration")
  # The system's OpenSSL is the host's too: whichever of them initialises it first, the host's
  # configuration (here one that activates the legacy provider) is what the process has, and the
  # library's results are the same. Without it the provider is not there, either way.
  foreach(order library-first host-first)
    # Without the host's configuration: the system's default, whatever the caller's
    # environment names.
    foreach(environment "OPENSSL_CONF=${CONF}" "--unset=OPENSSL_CONF")
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env ${environment} ${CONFIG_HOST} ${LIBRARY} ${order}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 120)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${order} ${environment}: the host failed (${rc}):\n${out}${err}")
      endif()
      string(REGEX MATCH "^legacy provider: [a-z ]*" provider "${out}")
      string(REGEX REPLACE "^[^\n]*\n" "" calls "${out}")
      set(want "legacy provider: not available")
      if(environment MATCHES "^OPENSSL_CONF=")
        set(want "legacy provider: available")
        set(with_configuration "${calls}")
      elseif(NOT calls STREQUAL with_configuration)
        message(FATAL_ERROR "${order}: the results changed with the host's configuration:\n"
                            "${with_configuration}\ninstead of:\n${calls}")
      endif()
      if(NOT provider STREQUAL want)
        message(FATAL_ERROR "${order} ${environment}: ${provider}, where the host's "
                            "configuration gives ${want}")
      endif()
    endforeach()
  endforeach()
  message(STATUS "the host's configuration holds whether the library or the host initialises "
                 "OpenSSL first, and the results are the same")

elseif(CHECK STREQUAL "ia32cap")
  # Every CPU feature claimed, whatever the CPU has.
  expect_same_calls("OPENSSL_ia32cap all ones"
                    "OPENSSL_ia32cap=0xffffffffffffffff:0xffffffffffffffff")

elseif(CHECK STREQUAL "trace")
  # Wine's file trace names every file the process opens; none may be a configuration file.
  list(TRANSFORM emulator REPLACE "^WINEDEBUG=.*" "WINEDEBUG=+file")
  run_host(calls "")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the host failed (${rc}):\n${out}")
  endif()
  string(REGEX MATCHALL "[^\n]*[.][cC][nN][fF][^\n]*" opened "${err}")
  if(opened)
    string(REPLACE ";" "\n" opened "${opened}")
    message(FATAL_ERROR "the process looked for configuration files:\n${opened}")
  endif()
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines traced)
  if(traced LESS 10)
    message(FATAL_ERROR "the file trace is empty; is WINEDEBUG=+file honoured?\n${err}")
  endif()
  message(STATUS "no configuration file opened (${traced} lines of file trace read)")

elseif(CHECK STREQUAL "exit")
  # The host returns from main while 8 threads are inside calls: RUNS runs must end with exit
  # code 0, and no run may fault. Under Wine a run can also hang inside Wine itself, after every
  # DLL's process detach has returned (docs/reliability.md): such a run, with no fault in its
  # output, is killed, counted and run again, up to RUNS more times.
  set(clean 0)
  set(hangs 0)
  set(attempts 0)
  set(timeout 120)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  if(emulator)
    set(timeout 30)
  endif()
  while(clean LESS RUNS)
    math(EXPR attempts "${attempts} + 1")
    math(EXPR limit "2 * ${RUNS}")
    if(attempts GREATER limit)
      message(FATAL_ERROR "${hangs} of ${attempts} runs hung; only ${clean} ended")
    endif()
    # The run's process id is written down, so that a hung run, and it alone, can be ended.
    set(pid_file ${WORK}/run.pid)
    file(REMOVE ${pid_file})
    execute_process(COMMAND sh -c "echo $$ > '${pid_file}'; exec \"$@\"" sh
                            ${emulator} ${HOST} exit ${LIBRARY}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT ${timeout})
    if("${out}${err}" MATCHES "[Uu]nhandled|fault|[Ss]egmentation|[Aa]bort")
      message(FATAL_ERROR "run ${attempts}: a fault (exit ${rc})\n${out}${err}")
    endif()
    if(rc STREQUAL "0")
      math(EXPR clean "${clean} + 1")
    elseif(emulator AND rc MATCHES "timeout")
      math(EXPR hangs "${hangs} + 1")
      if(EXISTS ${pid_file})
        file(STRINGS ${pid_file} pid LIMIT_COUNT 1)
        # Its children first (none is expected), then the run itself, if either is still there.
        execute_process(COMMAND pkill -9 -P ${pid} OUTPUT_QUIET ERROR_QUIET)
        execute_process(COMMAND kill -9 ${pid} OUTPUT_QUIET ERROR_QUIET)
      endif()
    else()
      message(FATAL_ERROR "run ${attempts}: exit ${rc}\n${out}${err}")
    endif()
  endwhile()
  message(STATUS "${clean} runs ended with exit code 0 and no fault; "
                 "${hangs} more hung inside Wine, with no fault, and were run again")
  file(REMOVE_RECURSE ${WORK})

else()
  message(FATAL_ERROR "unknown CHECK ${CHECK}")
endif()
