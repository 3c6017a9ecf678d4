// SPDX-License-Identifier: Apache-2.0
#include "keygen.h"

#include "arguments.h"
#include "demo_keys.h"
#include "file_names.h"
#include "new_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

#ifdef _WIN32
constexpr char kFolderSeparator = '\\';
#else
constexpr char kFolderSeparator = '/';
#endif
constexpr int kDefaultBits = 2048;
constexpr int kMinBits = 2048;
constexpr int kMaxBits = 16384;

const char kBitsRange[] = "--bits takes a key size from 2048 to 16384 bits";

int fail(const std::string &message) {
  std::cerr << "kwrsa: keygen: " << message << "\n";
  return 1;
}

int usage_error(const std::string &message) {
  return fail(message + " (see kwrsa keygen --help)");
}

bool parse_bits(const std::string &text, int &bits) {
  char *end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < kMinBits || value > kMaxBits)
    return false;
  bits = static_cast<int>(value);
  return true;
}

// Where a keygen that wrote through temporary files was ended between the two names, the
// public key stands and the private key's temporary file beside it: told, as it may hold the
// private key.
std::string left_temporary(const std::string &private_path, const std::string &public_path) {
  const std::string temporary = private_path + ".partial";
  bool exists = false;
  std::string what, error;
  if (!look_at(temporary, exists, what, error) || !exists) return "";
  return "; " + temporary + " is there too, left from a keygen that did not finish, and it may "
         "hold the private key of " + public_path;
}

}  // namespace

int run_keygen(int argc, char **argv, int first) {
  const Grammar grammar{{{"--bits", kBitsRange}}, 1, "one NAME only", true};
  Arguments arguments;
  std::string error;
  if (!read_arguments(argc, argv, first, grammar, arguments, error)) return usage_error(error);
  int bits = kDefaultBits;
  if (arguments.has("--bits") && !parse_bits(arguments.options["--bits"], bits))
    return usage_error(kBitsRange);
  if (arguments.operands.empty()) return usage_error("NAME is required");
  const std::string &name = arguments.operands[0];
  // A NAME that ends in a folder ("", "keys/", ".", "keys/..") would make files named only
  // ".private.pem" or "..private.pem", hidden in a folder.
  const std::size_t slash = name.find_last_of(kFolderSeparator == '/' ? "/" : "/\\");
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.empty() || last == "." || last == "..")
    return usage_error("NAME must end in a file's name, not a folder's");

  const std::string private_path = name + ".private.pem";
  const std::string public_path = name + ".public.pem";
  for (const std::string &path : {private_path, public_path}) {
    bool exists = false;
    std::string what;
    if (!look_at(path, exists, what, error))
      return fail("cannot tell whether " + path + " exists: " + error + "; nothing was written");
    if (exists)
      return fail(path + " exists" + (what.empty() ? "" : ": it is " + what) +
                  (path == public_path ? left_temporary(private_path, public_path) : "") +
                  "; nothing was written");
  }

  KeyPair pair;
  if (!make_key_pair(bits, pair)) return fail("OpenSSL could not make the key pair");
  // Both files are written whole before either takes its name, the public key's first: a keygen
  // ended between the two names leaves no private key without its public one.
  NewFile private_file, public_file;
  if (!write_new_file(private_file, private_path, pair.private_pem, 0600, error)) return fail(error);
  if (!write_new_file(public_file, public_path, pair.public_pem, 0644, error) ||
      !name_new_file(public_file, error))
    return fail(error + "; nothing was written");
  if (!name_new_file(private_file, error)) {
    remove_file(public_path);  // both or neither
    return fail(error + "; nothing was written");
  }
  std::cout << "wrote " << private_path << " (the private key: keep it to yourself) and "
            << public_path << " (" << pair.bits << " bits)\n";
  return 0;
}
