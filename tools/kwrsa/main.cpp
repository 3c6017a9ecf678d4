// SPDX-License-Identifier: Apache-2.0
// kwrsa: the library's transforms from the command line.
#include "base64_line.h"
#include "check.h"
#include "cleansed.h"
#include "demo_keys.h"
#include "diagnosis.h"
#include "input.h"
#include "keygen.h"
#include "kwrsa_loader.h"
#include "kwrsa_source_commit.h"
#include "library.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif
#include <iostream>
#include <string>
#include <vector>

namespace {

// Large enough for any key OpenSSL takes (16384 bits: 2048 bytes, 2732 Base64 characters).
constexpr std::size_t kOutputSize = 4096;

// Each command's usage: its synopsis and what it does, shown by "kwrsa --help" and by
// "kwrsa COMMAND --help".
struct Command {
  const char *name;
  const char *synopsis;
  const char *text;
};
const Command kCommands[] = {
    {"encode", "encode --key PRIVATE.pem [--no-padding] [TEXT]",
     "      encrypt TEXT with the RSA private key and print it as Base64;\n"
     "      PKCS #1 v1.5 (block type 1), or raw RSA with --no-padding\n"},
    {"decode", "decode --key PUBLIC.pem [--no-padding] [BASE64]",
     "      turn BASE64 back into the bytes with the matching RSA public key\n"},
    {"keygen", "keygen [--bits N] NAME",
     "      make an RSA key pair: NAME.private.pem (PKCS #8, for encode) and\n"
     "      NAME.public.pem (for decode); 2048 bits unless N says 2048 to 16384; never\n"
     "      overwrites a file. The private key's file is yours alone: on Windows its\n"
     "      access list grants you and no one else (none of its folder's is inherited);\n"
     "      elsewhere its mode is 0600 (read and write for you only)\n"},
    {"demo", "demo", "      make a 2048-bit key pair in memory and show a text going through both\n"},
    {"check", "check [LIBRARY]",
     "      load the library (by default the one kwrsa uses) and check its answers against\n"
     "      known ones; run it first on a new machine\n"},
};

// What encode and decode take, beside their options.
const char kInputs[] =
    "--key FILE may also be written --key=FILE. TEXT and BASE64 are read from standard\n"
    "input when they are not given. Standard input is taken exactly as it comes, a final\n"
    "line break included: to encode a line as you type it, give it as TEXT. A text may not\n"
    "hold a zero byte. BASE64 is one line, which one line break may end. decode writes\n"
    "exactly the decoded bytes (without the zero bytes that encode --no-padding put after\n"
    "the text), and a line break after them only when standard output is a terminal.\n"
    "A key file or standard input of more than " KWRSA_INPUT_LIMIT_WORDS
    " is refused, after " KWRSA_INPUT_LIMIT_WORDS "\n"
    "and one byte of it are read: no key or text comes near that size.\n";

std::string usage() {
  std::string text = "usage: kwrsa <command> [options]\n\ncommands:\n";
  for (const Command &c : kCommands) text += std::string("  ") + c.synopsis + "\n" + c.text;
  text +=
      "  --version\n"
      "      show kwrsa's version, the commit it was built from, and the OpenSSL it carries\n"
      "  --help\n"
      "      show this text; kwrsa COMMAND --help shows the usage of that command\n"
      "\n";
  return text + kInputs;
}

std::string usage_of(const Command &c) {
  std::string text = std::string("usage: kwrsa ") + c.synopsis + "\n" + c.text;
  const std::string name = c.name;
  if (name == "encode" || name == "decode") text += std::string("\n") + kInputs;
  return text;
}

const Command *command_named(const std::string &name) {
  for (const Command &c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

int fail(const std::string &message) {
  std::cerr << "kwrsa: " << message << "\n";
  return 1;
}

// The library's exports, loaded by path once kwrsa knows it needs them.
kwrsa::LoadedExports exports;

struct Options {
  std::string key_path;
  bool no_padding = false;
  bool has_input = false;
  std::string input;
};

bool parse(int argc, char **argv, Options &options, std::string &error) {
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--key" || arg.compare(0, 6, "--key=") == 0) {
      if (arg == "--key" && ++i == argc) {
        error = "--key needs a file";
        return false;
      }
      options.key_path = arg == "--key" ? argv[i] : arg.substr(6);
      if (options.key_path.empty()) {
        error = "--key needs a file";
        return false;
      }
    } else if (arg == "--no-padding") {
      options.no_padding = true;
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      error = "unknown option " + arg;
      return false;
    } else if (options.has_input) {
      error = "more than one input given";
      return false;
    } else {
      options.has_input = true;
      options.input = arg;
    }
  }
  if (options.key_path.empty()) {
    error = "--key is required";
    return false;
  }
  return true;
}

bool stdout_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

bool encode(const std::string &key, const std::string &text, bool no_padding, std::string &out) {
  std::vector<char> buffer(kOutputSize, '\0');
  const auto fn = no_padding ? exports.encode_no_padding : exports.encode;
  if (fn(key.c_str(), 0, text.data(), static_cast<int32_t>(text.size()), buffer.data(),
         static_cast<uint32_t>(buffer.size())) != 0)
    return false;
  out = buffer.data();
  return true;
}

// The decoders report no length, and leave the bytes after those they wrote as they were. So
// the padded decoder is called twice, into an output of zero bytes and one of 0xFF bytes: what
// it wrote ends after the last byte where either output differs from what it was filled with.
// The raw decoder writes the whole block, whose zero bytes at the end are those the encoder put
// after the text (a text holds no zero byte).
bool decode(const std::string &key, const std::string &base64, bool no_padding, std::string &out) {
  const auto fn = no_padding ? exports.decode_no_padding : exports.decode;
  const auto call = [&](std::vector<char> &buffer) {
    return fn(key.c_str(), 0, base64.c_str(), 0, buffer.data(),
              static_cast<int32_t>(buffer.size())) == 0;
  };
  std::vector<char> zeros(kOutputSize, '\0'), ones(kOutputSize, '\xFF');
  if (!call(zeros) || (!no_padding && !call(ones))) return false;
  std::size_t n = kOutputSize;
  while (n > 0 && zeros[n - 1] == '\0' && (no_padding || ones[n - 1] == '\xFF')) --n;
  out.assign(zeros.data(), n);
  return true;
}

int run_transform(bool encoding, int argc, char **argv) {
  Options options;
  std::string error;
  if (!parse(argc, argv, options, error))
    return fail(error + " (see kwrsa " + argv[1] + " --help)");
  std::string key, input = options.input;
  const CleansedAtEnd cleansed(key);  // a private key's text, for encode
  if (!read_file(options.key_path, key, error)) return fail(error);
  if (!options.has_input && !read_stdin(input, error)) return fail(error);
  std::string out;
  // After -1 the cause is looked for apart from the call, so that it cannot change a result.
  if (encoding) {
    const std::size_t zero = input.find('\0');
    if (zero != std::string::npos)
      return fail("cannot encode: the text holds a zero byte (byte " + std::to_string(zero + 1) +
                  " of " + std::to_string(input.size()) + "); the library takes the bytes "
                  "after a text's first zero byte as zero, so it would encode something else");
    if (input.size() > 0x7FFFFFFF || !encode(key, input, options.no_padding, out))
      return fail("cannot encode: " +
                  why_encode_failed(options.key_path, key, input, options.no_padding));
  } else if (const std::string line = base64_line_problem(input); !line.empty()) {
    return fail("cannot decode: " + line);
  } else if (!decode(key, input, options.no_padding, out)) {
    return fail("cannot decode: " +
                why_decode_failed(options.key_path, key, input, options.no_padding));
  }
  // The Base64 text is a line; decoded bytes are written as they are.
  if (encoding || stdout_is_terminal()) out += '\n';
  return write_stdout(out, error) ? 0 : fail(error);
}

int run_demo() {
  KeyPair pair;
  if (!make_key_pair(2048, pair)) return fail("cannot make a key pair");
  const std::string text = "hello from kwrsa";
  std::string b64, back;
  if (!encode(pair.private_pem, text, false, b64)) return fail("encoding failed");
  if (!decode(pair.public_pem, b64, false, back)) return fail("decoding failed");
  std::cout << "A fresh 2048-bit key pair, made in memory.\n\n"
            << "text:    " << text << "\n"
            << "encoded: " << b64 << "\n"
            << "decoded: " << back << "\n\n"
            << (back == text ? "The text came back unchanged.\n" : "The text came back changed!\n");
  return back == text ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
#ifdef _WIN32
  // A text piped in or out is bytes: in text mode the C runtime would drop its CRs, end it at a
  // Ctrl-Z byte and write CRs of its own.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc < 2) {
    std::cerr << usage();
    return 1;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << usage();
    return 0;
  }
  // "kwrsa COMMAND --help" anywhere among the command's words, before anything is loaded.
  if (const Command *c = command_named(command))
    for (int i = 2; i < argc; ++i)
      if (std::strcmp(argv[i], "--help") == 0) {
        std::cout << usage_of(*c);
        return 0;
      }
  if (command == "--version") {
    std::cout << "kwrsa " KWRSA_VERSION " (" KWRSA_SOURCE_COMMIT_TEXT ")\n"
              << OpenSSL_version(OPENSSL_VERSION) << " (" KWRSA_OPENSSL_ORIGIN ")\n";
    return 0;
  }
  // The check loads the library itself, and unloads it.
  if (command == "check") return run_check(argc, argv, 2);
  std::string error;
  const std::string path = default_library();
  if (!kwrsa::load_exports(path.c_str(), exports, error))
    return fail("cannot load the library " + path + ": " + error);
  if (exports.test() != 0) return fail("the library does not answer");
  if (command == "encode") return run_transform(true, argc, argv);
  if (command == "decode") return run_transform(false, argc, argv);
  if (command == "demo") return run_demo();
  if (command == "keygen") return run_keygen(argc, argv, 2);
  return fail("unknown command " + command + " (see kwrsa --help)");
}
