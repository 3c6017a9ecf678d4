// SPDX-License-Identifier: Apache-2.0
// A file's name as kwrsa holds it: UTF-8, on Windows too, where its arguments come from the
// Unicode command line. These give it to the system in the form it takes, so that a name in any
// script works: on Windows as UTF-16, through the functions whose names end in W, and not in the
// code page of the A functions (fopen's), which holds few of them.
#ifndef KWRSA_TOOLS_FILE_NAMES_H
#define KWRSA_TOOLS_FILE_NAMES_H

#include <cstdio>
#include <string>

// std::fopen of path.
std::FILE *open_file(const std::string &path, const char *mode);

// std::remove of path.
int remove_file(const std::string &path);

// Whether path names a folder (stat, following a link).
bool is_folder(const std::string &path);

#endif
