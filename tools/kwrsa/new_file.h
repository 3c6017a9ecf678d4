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

// A new file written whole before it takes its name, so that files that belong together can be
// written first and named last. Dropped without a name, it leaves nothing (Linux, where the file
// system makes unnamed files) or removes its temporary file.
struct NewFile {
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  std::string path;       // the name it takes
  std::string temporary;  // path + ".partial" where it is written under a name of its own
  int fd = -1;            // an unnamed file, open until it is named
};

// Writes text to a new file for path, whole or not at all, under no name yet. Mode 0600 makes it
// its owner's alone, whatever the umask (on Windows, an access list of its own that grants the
// current user only); other modes take the system's defaults. On failure, error says what failed,
// with the system's cause, and nothing is left.
bool write_new_file(NewFile &file, const std::string &path, const std::string &text, int mode,
                    std::string &error);

// Gives the written file its name. Never replaces a file, even one that appeared after look_at.
// On failure, error says what failed, with the system's cause, and nothing is left.
bool name_new_file(NewFile &file, std::string &error);

#endif
