// SPDX-License-Identifier: Apache-2.0
#include "arguments.h"

#include <cstring>

namespace {

const Option *option_named(const Grammar &grammar, const std::string &name) {
  // Names match exactly and in full, so an abbreviation such as "--ke" is not found.
  for (const Option &option : grammar.options)
    if (name == option.name) return &option;
  return nullptr;
}

}  // namespace

int end_of_options(int argc, char **argv, int first) {
  for (int i = first; i < argc; ++i)
    if (std::strcmp(argv[i], "--") == 0) return i;
  return argc;
}

bool read_arguments(int argc, char **argv, int first, const Grammar &grammar,
                    Arguments &arguments, std::string &error) {
  const int end = end_of_options(argc, argv, first);
  for (int i = first; i < argc; ++i) {
    const std::string word = argv[i];
    // A lone "-" is an operand under every grammar; "--x" is option-like under every grammar, and
    // "-x" only where the grammar says so.
    const bool option_like = word.size() > 1 && word[0] == '-' &&
                             (word[1] == '-' || grammar.dash_words_are_options);
    if (i == end) continue;  // the "--" itself
    if (i > end || !option_like) {
      // Tested before the push, so operands never outgrows most_operands.
      if (arguments.operands.size() == grammar.most_operands) {
        error = grammar.too_many;
        return false;
      }
      arguments.operands.push_back(word);
      continue;
    }
    // Only the first "=" splits: "--key=a=b" gives "--key" and "a=b". Without one, equals is npos
    // and substr keeps the whole word.
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const Option *option = option_named(grammar, name);
    if (option == nullptr) {
      error = "unknown option " + word;
      return false;
    }
    // Looked up by bare name, so "--key a --key=b" counts as a repeat.
    if (arguments.has(name)) {
      error = name + " given twice";
      return false;
    }
    std::string value;
    if (option->missing == nullptr) {
      if (equals != std::string::npos) {
        error = name + " takes no value";
        return false;
      }
    } else if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];  // the next word, whatever it looks like: a file may be named "-x"
    }
    // "--key=", an empty next word and "--key" as the last word all end here.
    if (option->missing != nullptr && value.empty()) {
      error = option->missing;
      return false;
    }
    // A flag is stored too, with an empty value, so that has() finds it.
    arguments.options[name] = value;
  }
  return true;
}
