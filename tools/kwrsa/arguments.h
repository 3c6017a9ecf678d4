// SPDX-License-Identifier: Apache-2.0
// A command's words after its name, read by one rule for every command: its options
// ("--key FILE" or "--key=FILE", or a flag such as "--no-padding"), each given at most once,
// and its operands; "--" ends the options, so that an operand may begin with "-".
#ifndef KWRSA_TOOLS_ARGUMENTS_H
#define KWRSA_TOOLS_ARGUMENTS_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct Option {
  const char *name;     // "--key"
  const char *missing;  // the message where its value is missing or empty; nullptr for a flag
};

// What a command takes.
struct Grammar {
  std::vector<Option> options;
  std::size_t most_operands;
  const char *too_many;  // the message where more operands come
  // Whether a word such as "-x" is an option, unknown (keygen, whose NAME would make files named
  // so) or an operand (a TEXT may begin with "-").
  bool dash_words_are_options;
};

struct Arguments {
  std::map<std::string, std::string> options;  // by name; a flag's value is ""
  std::vector<std::string> operands;
  bool has(const std::string &name) const { return options.count(name) != 0; }
};

// Reads argv[first] to argv[argc - 1] by grammar; on a usage error returns false with error
// saying what is wrong (without the pointer to --help, which the caller adds).
bool read_arguments(int argc, char **argv, int first, const Grammar &grammar,
                    Arguments &arguments, std::string &error);

// Where "--" ends the options among argv[first] to argv[argc - 1]: its index, or argc.
int end_of_options(int argc, char **argv, int first);

#endif
