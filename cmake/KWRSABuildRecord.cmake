# SPDX-License-Identifier: Apache-2.0
# What a Windows build makes its binaries from, recorded as they are linked, for a release's SBOM,
# notices and KWRSADll.buildinfo:
#   kwrsa_linked_parts(TARGET)  the linker writes its map beside the binary, and
#                               scripts/linked_parts.py reads from it each runtime part that went
#                               in, with the Debian package and version that provided it, into
#                               NAME.parts.json;
#   kwrsa_buildinfo(TARGET)     scripts/buildinfo.py writes the versions of the packages that make
#                               the bytes into KWRSADll.buildinfo beside it.
include(${CMAKE_CURRENT_LIST_DIR}/KWRSADebianPython.cmake)

function(kwrsa_linked_parts target)
  set(dir $<TARGET_FILE_DIR:${target}>)
  set(map ${dir}/$<TARGET_FILE_BASE_NAME:${target}>.map)
  target_link_options(${target} PRIVATE "LINKER:-Map=${map}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KWRSA_DEBIAN_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/linked_parts.py record
            --map ${map} --binary $<TARGET_FILE_NAME:${target}>
            --openssl-root ${OPENSSL_ROOT_DIR}
            --out ${dir}/$<TARGET_FILE_BASE_NAME:${target}>.parts.json
    VERBATIM)
endfunction()

function(kwrsa_buildinfo target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KWRSA_DEBIAN_PYTHON3} ${PROJECT_SOURCE_DIR}/scripts/buildinfo.py
            --target ${KWRSA_TARGET} --version ${PROJECT_VERSION} --commit ${KWRSA_SOURCE_COMMIT}
            --openssl-root ${OPENSSL_ROOT_DIR} --out $<TARGET_FILE_DIR:${target}>/KWRSADll.buildinfo
    VERBATIM)
endfunction()
