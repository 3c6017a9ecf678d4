// SPDX-License-Identifier: Apache-2.0
#include "keygen.h"

#include "demo_keys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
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

constexpr int kDefaultBits = 2048;
constexpr int kMinBits = 2048;
constexpr int kMaxBits = 16384;

int fail(const std::string &message) {
  std::cerr << "kwrsa: keygen: " << message << "\n";
  return 1;
}

bool exists(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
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
// current user full access (FA). Other modes take the folder's. On failure, error says the
// system's cause.
int create_new(const char *path, int mode, std::string &error) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  if (mode == 0600) {
    const std::string sid = current_user_sid();
    if (sid.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorA(
                           ("D:P(A;;FA;;;" + sid + ")").c_str(), SDDL_REVISION_1,
                           &attributes.lpSecurityDescriptor, nullptr)) {
      error = "cannot make an access list for the current user: " +
                   kwrsa::system_message(GetLastError());
      return -1;
    }
  }
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD code = GetLastError();
  if (attributes.lpSecurityDescriptor != nullptr) LocalFree(attributes.lpSecurityDescriptor);
  if (file == INVALID_HANDLE_VALUE) {
    error = kwrsa::system_message(code);
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    error = "cannot open its handle";
    CloseHandle(file);
  }
  return fd;
}
int write_some(int fd, const char *data, std::size_t n) {
  return _write(fd, data, static_cast<unsigned>(n));
}
int close_file(int fd) { return _close(fd); }
// Windows' rename never replaces an existing file.
bool publish(const std::string &temporary, const std::string &path) {
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}
#else
int create_new(const char *path, int mode, std::string &error) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
  if (fd < 0) error = std::strerror(errno);
  return fd;
}
ssize_t write_some(int fd, const char *data, std::size_t n) { return write(fd, data, n); }
int close_file(int fd) { return close(fd); }
// A hard link fails where the name exists, which rename would replace: no file is ever
// overwritten, even by a name that appeared after the check.
bool publish(const std::string &temporary, const std::string &path) {
  const bool linked = link(temporary.c_str(), path.c_str()) == 0;
  std::remove(temporary.c_str());
  return linked;
}
#endif

// Writes text to a new temporary file beside path, then gives it path's name: a reader sees
// the whole file or none.
bool write_whole(const std::string &path, const std::string &text, int mode, std::string &error) {
  const std::string temporary = path + ".partial";
  const int fd = create_new(temporary.c_str(), mode, error);
  if (fd < 0) {
    error = "cannot create " + temporary + ": " + error;
    return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = write_some(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = close_file(fd) == 0 && done == text.size();
  if (!written) {
    std::remove(temporary.c_str());
    error = "cannot write " + temporary;
    return false;
  }
  if (!publish(temporary, path)) {
    std::remove(temporary.c_str());
    error = path + " appeared meanwhile; it was not overwritten";
    return false;
  }
  return true;
}

bool parse_bits(const char *text, int &bits) {
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < kMinBits || value > kMaxBits)
    return false;
  bits = static_cast<int>(value);
  return true;
}

}  // namespace

int run_keygen(int argc, char **argv, int first) {
  int bits = kDefaultBits;
  std::string name;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bits") {
      if (++i == argc || !parse_bits(argv[i], bits))
        return fail("--bits takes a key size from 2048 to 16384 bits");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return fail("unknown option " + arg + " (see kwrsa --help)");
    } else if (!name.empty()) {
      return fail("one NAME only (see kwrsa --help)");
    } else {
      name = arg;
    }
  }
  if (name.empty()) return fail("NAME is required: kwrsa keygen [--bits N] NAME");

  const std::string private_path = name + ".private.pem";
  const std::string public_path = name + ".public.pem";
  for (const std::string &path : {private_path, public_path})
    if (exists(path)) return fail(path + " exists; nothing was written");

  KeyPair pair;
  if (!make_key_pair(bits, pair)) return fail("OpenSSL could not make the key pair");
  std::string error;
  if (!write_whole(private_path, pair.private_pem, 0600, error)) return fail(error);
  if (!write_whole(public_path, pair.public_pem, 0644, error)) {
    std::remove(private_path.c_str());  // both or neither
    return fail(error + "; nothing was written");
  }
  std::cout << "wrote " << private_path << " (the private key: keep it to yourself) and "
            << public_path << " (" << bits << " bits)\n";
  return 0;
}
