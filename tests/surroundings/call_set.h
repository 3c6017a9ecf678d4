// SPDX-License-Identifier: Apache-2.0
// A fixed set of calls of all five exports, as a host makes them, whose results a test
// compares between runs in different surroundings.
#ifndef KWRSA_TESTS_SURROUNDINGS_CALL_SET_H
#define KWRSA_TESTS_SURROUNDINGS_CALL_SET_H

#include "kwrsa_loader.h"

#include <string>

namespace kwrsa::test {

// Makes the calls with the test keys and returns one line per call: the export, its result
// and what it wrote. Sets ok to false if a call that must succeed failed, a call that must fail
// succeeded, or a round trip did not give the text back.
std::string run_call_set(const LoadedExports &exports, bool &ok);

// One round of every export with a key of the given size; true if every result is right.
bool run_round(const LoadedExports &exports, int bits, int salt);

}  // namespace kwrsa::test

#endif
