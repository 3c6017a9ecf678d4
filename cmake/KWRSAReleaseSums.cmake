# SPDX-License-Identifier: Apache-2.0
# The zips' own SHA-256, beside them (SHA256SUMS inside a zip cannot sum the zip), in the form
# sha256sum -c reads:
#   cmake -DDIR=dist -DVERSION=V -DTARGETS=win32,win64 -P KWRSAReleaseSums.cmake
string(REPLACE "," ";" targets "${TARGETS}")
set(text "")
foreach(target IN LISTS targets)
  file(SHA256 ${DIR}/KWRSADll-${VERSION}-${target}.zip sum)
  string(APPEND text "${sum}  KWRSADll-${VERSION}-${target}.zip\n")
endforeach()
file(WRITE ${DIR}/KWRSADll-${VERSION}-SHA256SUMS "${text}")
