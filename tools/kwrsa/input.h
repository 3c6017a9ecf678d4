// SPDX-License-Identifier: Apache-2.0
// kwrsa's input and output: a key file, standard input and standard output as bytes, each
// failure with its cause, as the system reported it.
#ifndef KWRSA_TOOLS_INPUT_H
#define KWRSA_TOOLS_INPUT_H

#include <cstddef>
#include <string>

// The most kwrsa reads of a key file or of standard input: a PEM key of 16384 bits is about
// 13 KB and the longest text or Base64 text under 3 KB, so no input a user means comes near it,
// and /dev/zero or a wrong file given by mistake costs no more than this much memory.
constexpr std::size_t kInputLimit = 1024 * 1024;
#define KWRSA_INPUT_LIMIT_WORDS "1 MiB"

// Reads the whole file at path into text. On failure returns false and sets error to a message
// that names the file and the cause; a file of more than kInputLimit bytes is refused once
// kInputLimit + 1 bytes are read. For a key file: the text leaves no copy behind, and its holder
// cleanses it (cleansed.h).
bool read_file(const std::string &path, std::string &text, std::string &error);

// Reads all of standard input into text; on failure, and past kInputLimit, as read_file.
bool read_stdin(std::string &text, std::string &error);

// Writes bytes to standard output and flushes it (std::cout first); false, with a message as
// read_file's, where this or any earlier write to standard output failed.
bool write_stdout(const std::string &bytes, std::string &error);

// Whether the file at path is the one standard input reads: the same device and inode, as
// /dev/stdin is, or a file redirected to it. Always false on Windows.
bool is_standard_input(const std::string &path);

#endif
