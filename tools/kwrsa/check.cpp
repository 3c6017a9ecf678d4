// SPDX-License-Identifier: Apache-2.0
#include "check.h"

#include "arguments.h"
#include "input.h"
#include "kwrsa_loader.h"
#include "kwrsa_source_commit.h"
#include "library.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// One known answer: the text (length bytes of "K" when padded, of "0" when raw) and the Base64
// text that its encoding must be, byte for byte.
struct Answer {
  // Picks the library's padded or raw function pair in encode and decode, and the letter that
  // text_of repeats.
  bool padded;
  std::size_t length;
  const char *base64;
};

// One RSA key pair as PEM texts. The private key comes in two forms, and both must give the same
// answers.
struct CheckKey {
  int bits;
  const char *private_pkcs1;
  const char *private_pkcs8;
  const char *public_spki;
  // The order matters: refusals and run_check take answers[2] by position as the longest padded
  // text.
  Answer answers[6];
};

#include "known_answers.inc"

using kwrsa::LoadedExports;

// Not zero, so that a zero byte written where none belongs shows as a change.
constexpr char kFill = '\x5A';
constexpr std::size_t kGuard = 16;

std::size_t key_bytes(const CheckKey &key) { return static_cast<std::size_t>(key.bits) / 8; }
// Base64 turns every started group of 3 bytes into 4 characters: k = 256 gives 258 / 3 = 86
// groups, so 344 characters. The terminating zero is not counted; callers add it.
std::size_t text_length(std::size_t k) { return (k + 2) / 3 * 4; }

std::string text_of(const Answer &answer) {
  return std::string(answer.length, answer.padded ? 'K' : '0');
}

// What the decoder must give back: the text, or for raw RSA the whole block.
std::string block_of(const Answer &answer, std::size_t k) {
  // A raw block is filled with zeros up to k: a 5-byte text with k = 256 is followed by 251 of
  // them. The length must not exceed k, or the unsigned subtraction wraps.
  return answer.padded ? text_of(answer) : text_of(answer) + std::string(k - answer.length, '\0');
}

// An output buffer with guard bytes after it.
struct Output {
  // Only n is told to the library as the output's size; the kGuard bytes after it are there to
  // show an overrun.
  explicit Output(std::size_t n, char fill = kFill) : size(n), bytes(n + kGuard, fill) {}
  std::size_t size;
  std::vector<char> bytes;
  char *data() { return bytes.data(); }
  // Looks at the guard too, so a refused call that wrote anywhere in the buffer is caught.
  bool holds_only(char fill) const {
    for (char c : bytes)
      if (c != fill) return false;
    return true;
  }
  // Starts at size, since a call that succeeds may write anything before it.
  bool guard_intact(char fill) const {
    for (std::size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != fill) return false;
    return true;
  }
};

std::int32_t encode(const LoadedExports &x, bool padded, const char *pem, const std::string &text,
                    Output &out) {
  return (padded ? x.encode : x.encode_no_padding)(pem, 0, text.data(),
                                                   static_cast<std::int32_t>(text.size()),
                                                   out.data(),
                                                   static_cast<std::uint32_t>(out.size));
}

std::int32_t decode(const LoadedExports &x, bool padded, const char *pem, const char *base64,
                    Output &out) {
  return (padded ? x.decode : x.decode_no_padding)(pem, 0, base64, 0, out.data(),
                                                   static_cast<std::int32_t>(out.size));
}

bool encodes_as_known(const LoadedExports &x, const Answer &answer, const char *pem,
                      std::size_t k) {
  // Exactly the Base64 text and its terminating zero, so this also shows that the smallest buffer
  // is enough; refusals gives one byte less and expects -1.
  Output out(text_length(k) + 1);
  // The return value is tested first, so the output is compared as a string only after the encoder
  // reported success.
  return encode(x, answer.padded, pem, text_of(answer), out) == 0 &&
         std::strcmp(out.data(), answer.base64) == 0 && out.guard_intact(kFill);
}

bool decodes_as_known(const LoadedExports &x, const Answer &answer, const char *pem,
                      std::size_t k) {
  // Zero-filled, so that the bytes after what the decoder writes stay zero.
  Output out(k + 2, '\0');
  const std::string block = block_of(answer, k);
  // Spans the whole buffer, guard included: with k = 256 that is 258 + 16 = 274 bytes, the block
  // first and zeros after it. One comparison then covers the text, what follows it and the guard.
  std::string expected(out.bytes.size(), '\0');
  expected.replace(0, block.size(), block);
  return decode(x, answer.padded, pem, answer.base64, out) == 0 &&
         std::equal(out.bytes.begin(), out.bytes.end(), expected.begin());
}

// A call that must give -1 and leave its output as it was.
template <typename Call>
bool refused(Call call, std::size_t size) {
  Output out(size);
  // Exactly -1 counts; 0 or another error value fails the check.
  return call(out) == -1 && out.holds_only(kFill);
}

// Prints each result as it comes and counts it; close turns the counts into the exit status, so it
// is called once no more lines will follow.
class Report {
 public:
  // Each line as it is known; a write that fails is told at the end (write_stdout remembers it).
  void line(bool ok, const std::string &what) {
    // A failed write does not change the counts, which tell only of the library.
    std::string ignored;
    write_stdout(std::string(ok ? "ok" : "FAILED") + ": " + what + "\n", ignored);
    ++(ok ? passed_ : failed_);
  }
  int close() const {
    std::printf("check: %d passed, %d failed\n", passed_, failed_);
    return failed_ == 0 ? 0 : 1;
  }

 private:
  int passed_ = 0;
  int failed_ = 0;
};

std::string describe(const CheckKey &key, const Answer &answer) {
  return std::to_string(key.bits) + "-bit key, " + (answer.padded ? "PKCS #1 v1.5" : "raw RSA") +
         ", " + (answer.length == 0 ? std::string("no text")
                                    : std::to_string(answer.length) + "-byte text");
}

// Gives three lines for each answer, 18 for each key. Encoding is compared with fixed text rather
// than only decoded again, so an encoder and decoder that are wrong in the same way do not pass.
void known_answers(const LoadedExports &x, Report &report) {
  for (const CheckKey &key : kCheckKeys) {
    const std::size_t k = key_bytes(key);
    for (const Answer &answer : key.answers) {
      const std::string what = describe(key, answer);
      report.line(encodes_as_known(x, answer, key.private_pkcs1, k),
                  what + ": the known Base64 text, from a PKCS #1 private key");
      report.line(encodes_as_known(x, answer, key.private_pkcs8, k),
                  what + ": the known Base64 text, from a PKCS #8 private key");
      report.line(decodes_as_known(x, answer, key.public_spki, k),
                  what + ": decoded with the public key, the text comes back");
    }
  }
}

// Each case spoils one thing and keeps the rest valid, so that -1 can only come from the rule
// being tested.
void refusals(const LoadedExports &x, Report &report) {
  const CheckKey &key = kCheckKeys[1];
  const std::size_t k = key_bytes(key);
  const Answer &answer = key.answers[2];  // the longest padded text
  const std::string longest = text_of(answer);
  // The longest text taken with padding is k - 12 bytes, so with a 256-byte key 244 pass and these
  // 245 must be refused.
  const std::string too_long(k - 11, 'K');
  // Room for a full result, so that a refusal is not owed to the buffer's size.
  const std::size_t large = text_length(k) + 1;
  report.line(refused([&](Output &o) { return encode(x, true, key.private_pkcs1, too_long, o); },
                      large),
              "-1 for a text one byte longer than the key takes");
  // text_length(k) leaves no room for the terminating zero: 344 bytes where 345 are needed.
  report.line(refused([&](Output &o) { return encode(x, true, key.private_pkcs1, longest, o); },
                      text_length(k)),
              "-1 for an encoder's output one byte too small, and the output untouched");
  // The decoder needs k + 2 bytes, the size that decodes_as_known gives it, so k + 1 is the
  // largest size refused.
  report.line(refused([&](Output &o) { return decode(x, true, key.public_spki, answer.base64, o); },
                      k + 1),
              "-1 for a decoder's output one byte too small, and the output untouched");
  report.line(refused([&](Output &o) { return encode(x, true, key.public_spki, longest, o); }, large),
              "-1 for a public key given to the encoder");
  report.line(
      refused([&](Output &o) { return decode(x, true, key.private_pkcs1, answer.base64, o); }, k + 2),
      "-1 for a private key given to the decoder");
  report.line(refused([&](Output &o) { return encode(x, true, kEncryptedCheckKey, longest, o); },
                      large),
              "-1 for an encrypted key, with no prompt");
  // A 1.3.0 library takes this key: its decoders give the forged text back as a sentence.
  report.line(
      refused([&](Output &o) { return encode(x, true, kExponent3PrivateKey, longest, o); },
              large) &&
          refused([&](Output &o) { return encode(x, false, kExponent3PrivateKey, "", o); },
                  large) &&
          refused([&](Output &o) { return decode(x, true, kExponent3PublicKey, kExponent3Forged, o); },
                  k + 2) &&
          refused([&](Output &o) { return decode(x, false, kExponent3PublicKey, kExponent3Forged, o); },
                  k + 2),
      "-1 for a key whose public exponent is 3, both ways, and for the text forged from its public "
      "key alone");
  report.line(refused([&](Output &o) { return encode(x, true, "not a key", longest, o); }, large) &&
                  refused([&](Output &o) { return decode(x, true, "not a key", answer.base64, o); },
                          k + 2),
              "-1 for a text that is not a key");
}

void threads(const LoadedExports &x, Report &report) {
  const CheckKey &key = kCheckKeys[0];
  const std::size_t k = key_bytes(key);
  // Shared by all the threads, hence atomic. It counts answers that failed in either direction,
  // not threads.
  std::atomic<int> wrong{0};
  std::vector<std::thread> running;
  // A thread that the system cannot start (no memory for its stack, a limit on threads) fails
  // the check and says why, rather than ending kwrsa.
  std::string not_started;
  for (int t = 0; t < 8 && not_started.empty(); ++t) {
    try {
      // The lambda refers to this function's locals, which stay valid because every started thread
      // is joined before the function returns.
      running.emplace_back([&] {
        for (int round = 0; round < 10; ++round)
          for (const Answer &answer : key.answers)
            if (!encodes_as_known(x, answer, key.private_pkcs8, k) ||
                !decodes_as_known(x, answer, key.public_spki, k))
              ++wrong;
      });
    } catch (const std::system_error &e) {
      // t counts from 0, so a failure at t = 4 is told as thread 5. The text also ends the loop,
      // and the threads already running finish their rounds.
      not_started = std::string(" (thread ") + std::to_string(t + 1) +
                    " of 8 could not be started: " + e.what() + ")";
    }
  }
  // Must also run when a start failed: destroying a thread that is still joinable ends the
  // program. After it, wrong is final.
  for (std::thread &thread : running) thread.join();
  report.line(wrong == 0 && not_started.empty(),
              "8 threads at once, every result the known one" + not_started);
}

bool still_loaded(const std::string &path) {
#ifdef _WIN32
  // Takes no reference to the module, so there is nothing to release.
  return GetModuleHandleW(kwrsa::wide(path).c_str()) != nullptr;
#else
  // RTLD_NOLOAD only asks whether the library is loaded. A handle that comes back still counts as
  // a reference, and without the dlclose the question itself would keep the library in memory.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
#endif
}

void print_version(const std::string &path) {
#ifdef _WIN32
  DWORD ignored = 0;
  const std::wstring name = kwrsa::wide(path);
  const DWORD size = GetFileVersionInfoSizeW(name.c_str(), &ignored);
  std::vector<char> info(size);
  // A size of 0 is tested first, so no read is tried into an empty buffer.
  if (size == 0 || !GetFileVersionInfoW(name.c_str(), 0, size, info.data())) {
    std::printf("version: none (the file has no version resource)\n");
    return;
  }
  for (const char *field : {"FileVersion", "ProductVersion", "Comments"}) {
    wchar_t *value = nullptr;
    UINT length = 0;
    // Only the string table named 040904b0 is searched; a field it lacks is passed over without a
    // line.
    const std::wstring query = L"\\StringFileInfo\\040904b0\\" + kwrsa::wide(field);
    std::string text;
    // value points into info, which must therefore outlive its use.
    if (VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void **>(&value), &length) &&
        length > 0 && kwrsa::to_utf8(value, std::wcslen(value), text))
      std::printf("%s: %s\n", field, text.c_str());
  }
#else
  static_cast<void>(path);
#endif
}

}  // namespace

int run_check(int argc, char **argv, int first) {
  Arguments arguments;
  std::string error;
  if (!read_arguments(argc, argv, first, Grammar{{}, 1, "one LIBRARY only", false}, arguments,
                      error) ||
      // The loader takes an empty name for the program itself, which is not a library.
      (!arguments.operands.empty() && arguments.operands[0].empty())) {
    // An empty error here means that the arguments were read well and the operand itself was
    // empty.
    std::fprintf(stderr, "kwrsa: %s (see kwrsa check --help)\n",
                 error.empty() ? "LIBRARY is empty: name a library's file" : error.c_str());
    return 1;
  }
  // Loaded as the commands load it, by the same name, so that the library checked is the one
  // they use; its path is then the loader's answer, and every later load is by that path.
  const std::string name = arguments.operands.empty() ? default_library() : arguments.operands[0];
  Report report;
  LoadedExports x;
  // kwrsa's own version first: a report of a library that does not load names it too.
  std::printf("kwrsa: " KWRSA_VERSION " (" KWRSA_SOURCE_COMMIT_TEXT ")\n");
  if (!kwrsa::load_exports(name.c_str(), x, error)) {
    std::printf("library: %s\n", name.c_str());
    report.line(false, "the library loads and has the five exports: " + error);
    return report.close();
  }
  // Asked while the library is loaded, since the answer comes from its loaded exports;
  // still_loaded and the second load need the path after the unload.
  std::string path = kwrsa::module_path(x);
  if (path.empty()) path = full_path(name);
  std::printf("library: %s\n", path.c_str());
  print_version(path);
  report.line(true, "the library loads and has the five exports");
  report.line(x.test() == 0, "Test returns 0");
  known_answers(x, report);
  refusals(x, report);
  threads(x, report);

  kwrsa::unload_exports(x);
  // Fails if anything else in the process still holds the library.
  report.line(!still_loaded(path), "the library unloads");
  const bool again = kwrsa::load_exports(path.c_str(), x, error);
  const CheckKey &key = kCheckKeys[1];
  // again comes first, so that no export is called after a failed load.
  report.line(again && encodes_as_known(x, key.answers[2], key.private_pkcs1, key_bytes(key)) &&
                  decodes_as_known(x, key.answers[2], key.public_spki, key_bytes(key)),
              "loaded again, it still gives the known answers");
  kwrsa::unload_exports(x);
  return report.close();
}
