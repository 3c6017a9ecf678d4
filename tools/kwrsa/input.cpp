// SPDX-License-Identifier: Apache-2.0
#include "input.h"

#include "file_names.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// The system's error number in words; the common ones in kwrsa's own.
std::string cause_of(int error) {
  switch (error) {
    case 0: return "the read failed, and the system gave no reason";
    case ENOENT: return "no such file";
    case EACCES: return "permission denied";
    case EISDIR: return "it is a folder";
    case EBADF: return "it is not open for reading (closed, or opened for writing only)";
    default: return std::strerror(error);
  }
}

// Appends all of stream to text; false with errno's cause in error where a read fails, even
// part-way (a stream that fails is never taken for one that ended), and where the stream holds
// more than kInputLimit bytes: no more than one byte past the limit is read.
bool read_all(std::FILE *stream, std::string &text, std::string &error) {
  char chunk[65536];
  std::size_t read = 0;
  errno = 0;
  for (;;) {
    const std::size_t room = kInputLimit + 1 - read;
    const std::size_t wanted = room < sizeof chunk ? room : sizeof chunk;
    const std::size_t n = std::fread(chunk, 1, wanted, stream);
    text.append(chunk, n);
    read += n;
    if (n < wanted || read > kInputLimit) break;
  }
  OPENSSL_cleanse(chunk, sizeof chunk);
  if (read > kInputLimit) {
    error = "it holds more than " KWRSA_INPUT_LIMIT_WORDS ", which no key or text comes near "
            "(kwrsa reads no further)";
    return false;
  }
  if (!std::ferror(stream)) return true;
  error = cause_of(errno);
  return false;
}

}  // namespace

bool read_file(const std::string &path, std::string &text, std::string &error) {
  const std::string what = "cannot read the key file " + path + ": ";
  // A folder opens on some systems and fails only on reading; on others it fails to open as
  // "permission denied". Either way it is told as what it is.
  if (is_folder(path)) {
    error = what + cause_of(EISDIR);
    return false;
  }
  errno = 0;
  std::FILE *file = open_file(path, "rb");
  if (file == nullptr) {
    error = what + cause_of(errno);
    return false;
  }
  // The key's text goes straight from the file into text's own buffer, made large enough at once,
  // so that no stdio buffer and no buffer outgrown on the way holds a copy: the caller cleanses
  // text (cleansed.h), and read_all the chunk it reads through.
  std::setvbuf(file, nullptr, _IONBF, 0);
  text.reserve(kInputLimit + 1);
  std::string cause;
  const bool read = read_all(file, text, cause);
  std::fclose(file);
  if (!read) error = what + cause;
  return read;
}

// What the system tells of standard input before a read: the C runtime of Windows reports a
// missing handle and a folder alike as an invalid argument.
std::string stdin_problem() {
#ifdef _WIN32
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return "it is not open for reading (the program has no standard input)";
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return cause_of(EISDIR);
#endif
  return "";
}

bool read_stdin(std::string &text, std::string &error) {
  std::string cause = stdin_problem();
  if (cause.empty() && read_all(stdin, text, cause)) return true;
  error = "cannot read standard input: " + cause;
  return false;
}

// The cause of the first write to standard output that failed, 0 while none has: the C library
// drops what it could not write, so that a later flush, with nothing to write, succeeds.
namespace {
int stdout_failure = 0;
}  // namespace

bool write_stdout(const std::string &bytes, std::string &error) {
  errno = 0;
  bool written = static_cast<bool>(std::cout.flush()) &&
                 std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                 std::fflush(stdout) == 0;
  if (!written && stdout_failure == 0) stdout_failure = errno;
  written = written && !std::ferror(stdout);
  if (written) return true;
  error = "cannot write standard output: " + (stdout_failure != 0
                                                  ? std::string(std::strerror(stdout_failure))
                                                  : std::string("the write failed"));
  return false;
}

bool is_standard_input(const std::string &path) {
#ifdef _WIN32
  // Windows has no name for standard input that a key file could be given as. A key file that is
  // redirected to it too is read again as the input, which a key's text never is: longer than
  // any text its key takes, and not Base64.
  static_cast<void>(path);
  return false;
#else
  struct stat in, file;
  return fstat(STDIN_FILENO, &in) == 0 && stat(path.c_str(), &file) == 0 &&
         in.st_dev == file.st_dev && in.st_ino == file.st_ino;
#endif
}
