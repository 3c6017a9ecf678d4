// SPDX-License-Identifier: Apache-2.0
#include "new_file.h"

#include "file_names.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include "kwrsa_loader.h"

#include <io.h>
#include <windows.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

namespace {

std::string errno_cause(int code) {
  return code != 0 ? std::strerror(code) : "the system gave no reason";
}

#ifdef _WIN32
// The user this process runs as, as a SID string; "" if the token cannot say.
std::string current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string sid;
  std::vector<unsigned char> user(size);
  char *text = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
      ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

// Windows has no mode bits: a new file takes the inheritable entries of its folder's access
// list, which in a shared folder grant other users too. A file of mode 0600 is made instead with
// an access list of its own, protected from inheritance (SDDL "P"), whose one entry gives the
// current user full access (FA). Other modes take the folder's. On failure, cause says the
// system's cause, and existed whether it was that the name is taken.
int create_new(const char *path, int mode, bool &existed, std::string &cause) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  if (mode == 0600) {
    const std::string sid = current_user_sid();
    if (sid.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorA(
                           ("D:P(A;;FA;;;" + sid + ")").c_str(), SDDL_REVISION_1,
                           &attributes.lpSecurityDescriptor, nullptr)) {
      cause = "cannot make an access list for the current user: " +
              kwrsa::system_message(GetLastError());
      return -1;
    }
  }
  const HANDLE file = CreateFileW(kwrsa::wide(path).c_str(), GENERIC_WRITE, 0, &attributes,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD code = GetLastError();
  if (attributes.lpSecurityDescriptor != nullptr) LocalFree(attributes.lpSecurityDescriptor);
  if (file == INVALID_HANDLE_VALUE) {
    existed = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    cause = kwrsa::system_message(code);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    cause = "cannot open its handle";
    CloseHandle(file);
  }
  return fd;
}
int write_some(int fd, const char *data, std::size_t n) {
  return _write(fd, data, static_cast<unsigned>(n));
}
int close_file(int fd) { return _close(fd); }
// MoveFileEx without MOVEFILE_REPLACE_EXISTING never replaces an existing file.
bool publish(const std::string &temporary, const std::string &path, std::string &error) {
  if (MoveFileExW(kwrsa::wide(temporary).c_str(), kwrsa::wide(path).c_str(), 0)) return true;
  const DWORD code = GetLastError();
  error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
              ? path + " appeared meanwhile; it was not overwritten"
              : "cannot create " + path + ": " + kwrsa::system_message(code);
  return false;
}
#else
// A private key's mode is 0600 whatever the umask: open takes the umask's bits away, and a umask
// that took the owner's too would make a key its owner cannot read.
bool exact_mode(int fd, int mode, std::string &cause) {
  if (mode != 0600 || fchmod(fd, static_cast<mode_t>(mode)) == 0) return true;
  cause = errno_cause(errno);
  return false;
}

int create_new(const char *path, int mode, bool &existed, std::string &cause) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  existed = fd < 0 && errno == EEXIST;
  if (fd < 0) {
    cause = errno_cause(errno);
  } else if (!exact_mode(fd, mode, cause)) {
    close(fd);
    remove_file(path);
    return -1;
  }
  return fd;
}
ssize_t write_some(int fd, const char *data, std::size_t n) { return write(fd, data, n); }
int close_file(int fd) { return close(fd); }

// Why a hard link to path failed: only EEXIST is a name taken, by a file that appeared after
// look_at; a file system without hard links (EPERM on FAT or SMB), another file system (EXDEV)
// and the others are told in the system's words.
std::string link_failure(const std::string &path, int code) {
  return code == EEXIST ? path + " appeared meanwhile; it was not overwritten"
                        : "cannot create " + path + ": " + errno_cause(code);
}

// A hard link fails where the name exists, which rename would replace: no file is ever
// overwritten, even by a name that appeared after the check.
bool publish(const std::string &temporary, const std::string &path, std::string &error) {
  const bool linked = link(temporary.c_str(), path.c_str()) == 0;
  if (!linked) error = link_failure(path, errno);
  return linked;
}
#endif

// Writes all of text to fd; false with the system's cause where a write fails.
bool write_all(int fd, const std::string &text, std::string &cause) {
  for (std::size_t done = 0; done < text.size();) {
    errno = 0;
    const auto n = write_some(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      cause = errno_cause(n < 0 ? errno : 0);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The file is written beside path under a name of its own, then given path's name: a reader
// sees the whole file or none. A keygen that is killed on the way leaves the temporary file, so
// one that is there is told as what it likely is.
bool write_temporary(NewFile &file, const std::string &text, int mode, std::string &error) {
  const std::string temporary = file.path + ".partial";
  bool existed = false;
  std::string cause;
  const int fd = create_new(temporary.c_str(), mode, existed, cause);
  if (fd < 0) {
    error = "cannot create " + temporary + ": " +
            (existed ? std::string("it exists, left from an earlier keygen that did not finish "
                                   "(or from one still running)") +
                           (mode == 0600 ? ", and it may hold a private key" : "") +
                           ": remove it, then run keygen again"
                     : cause);
    return false;
  }
  const bool written = write_all(fd, text, cause);
  errno = 0;
  const bool closed = close_file(fd) == 0;
  if (written && !closed) cause = errno_cause(errno);
  if (!written || !closed) {
    remove_file(temporary);
    error = "cannot write " + temporary + ": " + cause;
    return false;
  }
  file.temporary = temporary;
  return true;
}

#ifdef O_TMPFILE
std::string folder_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Linux: the file is made without a name, in path's folder, and given path's name once it is
// whole, so that a keygen killed on the way leaves nothing behind. The name comes through the
// file's entry in /proc (a link from the descriptor itself needs a privilege). -1 with errno
// EOPNOTSUPP where /proc is missing; where the file system makes no unnamed files, open says so.
int open_unnamed(const std::string &path, int mode) {
  if (access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
              static_cast<mode_t>(mode));
}

bool write_unnamed(NewFile &file, int fd, const std::string &text, int mode,
                   std::string &error) {
  std::string cause;
  if (!exact_mode(fd, mode, cause) || !write_all(fd, text, cause)) {
    close(fd);
    error = "cannot write " + file.path + ": " + cause;
    return false;
  }
  file.fd = fd;
  return true;
}

bool name_unnamed(NewFile &file, std::string &error) {
  const std::string entry = "/proc/self/fd/" + std::to_string(file.fd);
  bool done = linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, file.path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  if (!done) error = link_failure(file.path, errno);
  errno = 0;
  const bool closed = close(file.fd) == 0;
  file.fd = -1;
  if (!closed && done) {
    error = "cannot write " + file.path + ": " + errno_cause(errno);
    remove_file(file.path);
    done = false;
  }
  return done;
}
#endif

}  // namespace

bool look_at(const std::string &path, bool &exists, std::string &what, std::string &error) {
  exists = false;
  what.clear();
#ifdef _WIN32
  // GetFileAttributes reads a link itself, not what it points to.
  const DWORD attributes = GetFileAttributesW(kwrsa::wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    error = kwrsa::system_message(code);
    return false;
  }
  exists = true;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    what = "a link (a reparse point)";
  else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    what = "a folder";
#else
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = errno_cause(errno);
    return false;
  }
  exists = true;
  switch (st.st_mode & S_IFMT) {
    case S_IFREG: break;
    case S_IFDIR: what = "a folder"; break;
    case S_IFLNK: {
      std::vector<char> target(PATH_MAX + 1, '\0');
      const ssize_t n = readlink(path.c_str(), target.data(), PATH_MAX);
      what = "a symbolic link";
      if (n > 0) what += " to " + std::string(target.data(), static_cast<std::size_t>(n));
      struct stat followed;
      if (stat(path.c_str(), &followed) != 0)
        what += errno == ENOENT ? ", where nothing is"
                                : ", which cannot be followed (" + errno_cause(errno) + ")";
      break;
    }
    default: what = "a special file (a device, a pipe or a socket)";
  }
#endif
  return true;
}

NewFile::~NewFile() {
#ifndef _WIN32
  if (fd >= 0) close(fd);
#endif
  if (!temporary.empty()) remove_file(temporary);
}

bool write_new_file(NewFile &file, const std::string &path, const std::string &text, int mode,
                    std::string &error) {
  file.path = path;
#ifdef O_TMPFILE
  const int fd = open_unnamed(path, mode);
  if (fd >= 0) return write_unnamed(file, fd, text, mode, error);
  // EISDIR: a kernel older than unnamed files takes the flag for a folder's.
  if (errno != EOPNOTSUPP && errno != EISDIR) {
    error = "cannot create " + path + ": " + errno_cause(errno);
    return false;
  }
#endif
  return write_temporary(file, text, mode, error);
}

bool name_new_file(NewFile &file, std::string &error) {
#ifdef O_TMPFILE
  if (file.fd >= 0) return name_unnamed(file, error);
#endif
  const bool named = publish(file.temporary, file.path, error);
  remove_file(file.temporary);
  file.temporary.clear();
  return named;
}
