# SPDX-License-Identifier: Apache-2.0
# The Python that runs the release's tools (the build record, the link maps' reader, the bundle):
# Debian's own /usr/bin/python3, never another python3 that comes first on PATH, so that the bytes
# they write depend only on the Debian packages that KWRSADll.buildinfo records.
find_program(KWRSA_DEBIAN_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CACHE REQUIRED)
