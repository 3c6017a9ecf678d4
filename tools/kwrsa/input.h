// SPDX-License-Identifier: Apache-2.0
// kwrsa's input and output: a key file, standard input and standard output as bytes, each
// failure with its cause, as the system reported it.
#ifndef KWRSA_TOOLS_INPUT_H
#define KWRSA_TOOLS_INPUT_H

#include <string>

// Reads the whole file at path into text. On failure returns false and sets error to a message
// that names the file and the cause.
bool read_file(const std::string &path, std::string &text, std::string &error);

// Reads all of standard input into text; on failure, as read_file.
bool read_stdin(std::string &text, std::string &error);

// Writes bytes to standard output and flushes it; on failure, as read_file.
bool write_stdout(const std::string &bytes, std::string &error);

#endif
