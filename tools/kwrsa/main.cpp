// SPDX-License-Identifier: Apache-2.0
// kwrsa: the library's transforms from the command line.
#include "arguments.h"
#include "base64_line.h"
#include "byte_order_mark.h"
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
#include <cwchar>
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

// How the commands' options are written.
const char kOptions[] =
    "Each option is given once. --key FILE may also be written --key=FILE, and --bits N\n"
    "as --bits=N. -- ends the options, so that a TEXT, BASE64 or NAME after it may begin\n"
    "with -: encode --key PRIVATE.pem -- -5 encodes the text -5.\n";

// What encode and decode take, beside their options.
const char kInputs[] =
    "TEXT and BASE64 are read from standard input when they are not given; the key file\n"
    "may then not be standard input itself (such as /dev/stdin on Linux), which would be\n"
    "read for both. Standard input is taken exactly as it comes, a final line break\n"
    "included: to encode a line as you type it, give it as TEXT. A text may not hold a\n"
    "zero byte. BASE64 is one line, which one line break may end. decode writes exactly\n"
    "the decoded bytes (without the zero bytes that encode --no-padding put after the\n"
    "text), and a line break after them only when standard output is a terminal.\n"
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
  return text + kOptions + kInputs;
}

std::string usage_of(const Command &c) {
  std::string text = std::string("usage: kwrsa ") + c.synopsis + "\n" + c.text;
  const std::string name = c.name;
  const bool transform = name == "encode" || name == "decode";
  if (transform || name == "keygen") text += std::string("\n") + kOptions;
  if (transform) text += kInputs;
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
  const Grammar grammar{{{"--key", "--key needs a file"}, {"--no-padding", nullptr}},
                        1, "more than one input given", false};
  Arguments arguments;
  if (!read_arguments(argc, argv, 2, grammar, arguments, error)) return false;
  if (!arguments.has("--key")) {
    error = "--key is required";
    return false;
  }
  options.key_path = arguments.options["--key"];
  options.no_padding = arguments.has("--no-padding");
  options.has_input = !arguments.operands.empty();
  if (options.has_input) options.input = arguments.operands[0];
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
  // Read first, the key would leave nothing of standard input for the text.
  if (!options.has_input && is_standard_input(options.key_path))
    return fail(std::string("cannot ") + (encoding ? "encode" : "decode") + ": the key file " +
                options.key_path + " is standard input itself, where the " +
                (encoding ? "text" : "Base64 text") + " would come from too: give " +
                (encoding ? "TEXT" : "BASE64") + " after the options, or the key as a file of "
                "its own");
  std::string key, input = options.input;
  const CleansedAtEnd cleansed(key);  // a private key's text, for encode
  if (!read_file(options.key_path, key, error)) return fail(error);
  if (!options.has_input && !read_stdin(input, error)) return fail(error);
  std::string out;
  // After -1 the cause is looked for apart from the call, so that it cannot change a result.
  if (encoding) {
    // A text from a file that Windows saved with a byte-order mark is told, not encoded with it.
    const ByteOrderMark *mark = options.has_input ? nullptr : byte_order_mark(input);
    if (mark != nullptr)
      return fail("cannot encode: " +
                  byte_order_mark_problem(*mark, "standard input",
                                          "a text is encoded as its bytes, the mark's too",
                                          "give the text as TEXT, or "));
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

int run_demo(int argc, char **argv) {
  Arguments arguments;
  std::string error;
  if (!read_arguments(argc, argv, 2, Grammar{{}, 0, "demo takes no arguments", false}, arguments,
                      error))
    return fail(error + " (see kwrsa demo --help)");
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

// The end of a command that writes to standard output: a write to it that failed is told, and
// the exit is then 1. (encode and decode tell their own, where they write their output.)
int told(int code) {
  std::string error;
  return write_stdout("", error) ? code : fail(error);
}

int run(int argc, char **argv) {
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
  const bool help = command == "--help" || command == "-h" || command == "help";
  if (help || command == "--version") {
    const std::string too_many = command + " takes no arguments";
    Arguments arguments;
    std::string error;
    if (!read_arguments(argc, argv, 2, Grammar{{}, 0, too_many.c_str(), false}, arguments, error))
      return fail(error + " (see kwrsa --help)");
    if (help)
      std::cout << usage();
    else
      std::cout << "kwrsa " KWRSA_VERSION " (" KWRSA_SOURCE_COMMIT_TEXT ")\n"
                << OpenSSL_version(OPENSSL_VERSION) << " (" KWRSA_OPENSSL_ORIGIN ")\n";
    return told(0);
  }
  // "kwrsa COMMAND --help" anywhere among the command's options, before anything is loaded.
  if (const Command *c = command_named(command))
    for (int i = 2, end = end_of_options(argc, argv, 2); i < end; ++i)
      if (std::strcmp(argv[i], "--help") == 0) {
        std::cout << usage_of(*c);
        return told(0);
      }
  // The check loads the library itself, and unloads it; keygen needs OpenSSL only.
  if (command == "check") return told(run_check(argc, argv, 2));
  if (command == "keygen") return told(run_keygen(argc, argv, 2));
  if (command_named(command) == nullptr)
    return fail("unknown command \"" + command + "\" (see kwrsa --help)");
  std::string error;
  const std::string path = default_library();
  if (!kwrsa::load_exports(path.c_str(), exports, error))
    return fail("cannot load the library " + path + ": " + error);
  if (exports.test() != 0) return fail("the library does not answer");
  if (command == "encode") return run_transform(true, argc, argv);
  if (command == "decode") return run_transform(false, argc, argv);
  return told(run_demo(argc, argv));  // the one command left
}

}  // namespace

#ifdef _WIN32
// The arguments as the Unicode command line holds them, in UTF-8 as on Linux. Those that main
// would be given are in the code page of the A functions, which holds few of the characters a
// user may type: in it "héllo" typed in cmd is the bytes 68 E9 6C 6C 6F, and a name in another
// script opens no file. (MinGW calls wmain with -municode.)
extern "C" int wmain(int argc, wchar_t **wide_argv) {
  std::vector<std::string> words(static_cast<std::size_t>(argc));
  for (std::size_t i = 0; i < words.size(); ++i)
    if (!kwrsa::to_utf8(wide_argv[i], std::wcslen(wide_argv[i]), words[i]))
      return fail("argument " + std::to_string(i) + " is not Unicode text: it holds half of a "
                  "UTF-16 surrogate pair alone");
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  return run(argc, argv.data());
}
#else
int main(int argc, char **argv) { return run(argc, argv); }
#endif
