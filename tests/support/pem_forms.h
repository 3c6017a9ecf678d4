// SPDX-License-Identifier: Apache-2.0
// PEM key text as people's files have it: line ends, spacing, line widths and text around the
// block that editors, tools and other systems leave, each form a change of the key as the
// openssl command line wrote it. read: whether the library takes the form as the key.
#ifndef KWRSA_TESTS_PEM_FORMS_H
#define KWRSA_TESTS_PEM_FORMS_H

#include <ostream>
#include <string>
#include <vector>

namespace kwrsa::test {

struct Form {
  const char *name;
  std::string (*apply)(const std::string &pem);
  bool read;
};
inline void PrintTo(const Form &row, std::ostream *os) { *os << row.name; }

const std::vector<Form> &pem_forms();

}  // namespace kwrsa::test

#endif
