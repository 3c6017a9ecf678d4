// SPDX-License-Identifier: Apache-2.0
// kwrsa check [LIBRARY]: known answers from a library loaded by path, on the user's own machine.
#ifndef KWRSA_TOOLS_CHECK_H
#define KWRSA_TOOLS_CHECK_H

// Prints the library's full path (and on Windows its version resource), one line per check and
// a closing count; returns 0 only if every check passed.
int run_check(int argc, char **argv, int first);

#endif
