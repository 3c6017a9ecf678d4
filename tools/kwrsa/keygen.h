// SPDX-License-Identifier: Apache-2.0
// kwrsa keygen: the key pair a host needs, written to two files.
#ifndef KWRSA_TOOLS_KEYGEN_H
#define KWRSA_TOOLS_KEYGEN_H

#include <string>

// kwrsa keygen [--bits N] NAME: writes NAME.private.pem (PKCS #8 "PRIVATE KEY", its owner's
// alone: mode 0600, or on Windows an access list that grants the current user only) and
// NAME.public.pem ("PUBLIC KEY"). Never overwrites a file (whatever holds either name is told as
// what it is), and writes each file whole or not at all (new_file.h). argv[first] is the first
// word after "keygen". Returns the exit code; a failure has been reported on standard error.
int run_keygen(int argc, char **argv, int first);

#endif
