// SPDX-License-Identifier: Apache-2.0
// keygen's files: what already stands at a name, and a new file written whole under a name that
// nothing held, never in place of another.
#ifndef KWRSA_TOOLS_NEW_FILE_H
#define KWRSA_TOOLS_NEW_FILE_H

#include <string>

// Whether anything is at path, the link itself where it is a link (a link that points nowhere
// is there too). what says what it is where that is worth telling ("a folder", "a symbolic
// link to T, where nothing is"), "" for a file. False, with the system's cause in error, where
// the system cannot say.
bool look_at(const std::string &path, bool &exists, std::string &what, std::string &error);

// Writes text to a new file at path, whole or not at all. Mode 0600 makes it its owner's alone
// (on Windows, an access list of its own that grants the current user only); other modes take
// the system's defaults. Never replaces a file, even one that appeared after look_at. On
// failure, error says what failed, with the system's cause.
bool write_new_file(const std::string &path, const std::string &text, int mode, std::string &error);

#endif
