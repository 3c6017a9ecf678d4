// SPDX-License-Identifier: Apache-2.0
#include "call_set.h"

#include "support/test_keys.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kwrsa::test {
namespace {

// Calls the exports it is handed with the fixed test keys and judges what comes back. encode and
// decode wrap one call each with a zero-filled buffer sized from the key's byte length k;
// run_call_set writes each result down as text and checks it, while run_round gives only a verdict
// for one key size. A failed encode passes an empty base64 on to decode, so a failure never cuts
// the sequence short.
std::string hex(const char *bytes, std::size_t n) {
  std::string out;
  char digits[3];
  for (std::size_t i = 0; i < n; ++i) {
    // Without the cast a negative char would be sign-extended: 0xA5 would format as ffffffa5 and
    // be cut to "ff".
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    out += digits;
  }
  return out;
}

struct Encoded {
  std::int32_t code;
  std::string base64;
};

Encoded encode(KWRSAEncode_fn fn, const char *key, const std::string &text, std::size_t k) {
  // Base64 of k bytes and its terminating zero: for k = 256 that is 4 * 86 + 1 = 345.
  std::vector<char> out(4 * ((k + 2) / 3) + 1, '\0');
  const std::int32_t code = fn(key, 0, text.data(), static_cast<std::int32_t>(text.size()),
                               out.data(), static_cast<std::uint32_t>(out.size()));
  return {code, code == 0 ? std::string(out.data()) : std::string()};
}

struct Decoded {
  std::int32_t code;
  std::string bytes;  // the first k bytes of a zero-filled output
};

Decoded decode(KWRSADecode_fn fn, const char *key, const std::string &base64, std::size_t k) {
  std::vector<char> out(k + 2, '\0');
  const std::int32_t code =
      fn(key, 0, base64.c_str(), 0, out.data(), static_cast<std::int32_t>(out.size()));
  // Built with an explicit length, since a block may hold zero bytes, and whatever the code, so
  // check code before trusting the bytes.
  return {code, std::string(out.data(), k)};
}

}  // namespace

// Returns 27 lines: six for each of the four private key texts, then three for the refusals and
// Test. The order is fixed, so two runs can be compared as plain text.
std::string run_call_set(const LoadedExports &exports, bool &ok) {
  ok = true;
  std::string lines;
  const auto line = [&lines](const char *name, std::int32_t code, const std::string &what) {
    lines += std::string(name) + " " + std::to_string(code) + " " + what + "\n";
  };
  const std::string text = "the same text, whatever surrounds the host";
  for (int bits : {1024, 2048}) {
    const TestKey &key = test_key(bits);
    const std::size_t k = key_bytes(bits);
    for (const char *private_key : {key.private_pkcs1, key.private_pkcs8}) {
      const Encoded padded = encode(exports.encode, private_key, text, k);
      line("KWRSAEncode", padded.code, padded.base64);
      const Encoded raw = encode(exports.encode_no_padding, private_key, text, k);
      line("KWRSAEncode_NoPadding", raw.code, raw.base64);
      for (const char *public_key : {key.public_spki, key.public_pkcs1}) {
        const Decoded back = decode(exports.decode, public_key, padded.base64, k);
        line("KWRSADecode", back.code, hex(back.bytes.data(), back.bytes.size()));
        const Decoded block = decode(exports.decode_no_padding, public_key, raw.base64, k);
        line("KWRSADecode_NoPadding", block.code, hex(block.bytes.data(), block.bytes.size()));
        // Once false, ok stays false. The padded result is compared with its terminating zero, 43
        // bytes for this text of 42; the raw one only over the text, as the rest of its block
        // shows in the hex line alone.
        ok = ok && padded.code == 0 && raw.code == 0 && back.code == 0 && block.code == 0 &&
             back.bytes.compare(0, text.size() + 1, text.c_str(), text.size() + 1) == 0 &&
             block.bytes.compare(0, text.size(), text) == 0;
      }
    }
  }
  // Refusals must stay refusals: a public key given to an encoder, a private one to a decoder.
  const TestKey &key = test_key(2048);
  const Encoded refused = encode(exports.encode, key.public_spki, text, 256);
  line("KWRSAEncode", refused.code, refused.base64);
  const Decoded unread = decode(exports.decode, key.private_pkcs1, "AAAA", 256);
  line("KWRSADecode", unread.code, "");
  const std::int32_t test = exports.test();
  line("Test", test, "");
  // A refusal must be exactly -1; another error code counts as wrong too.
  ok = ok && refused.code == -1 && unread.code == -1 && test == 0;
  return lines;
}

// Between them the four calls read all four PEM forms of the key. salt varies the text from round
// to round; bits must be a size test_key knows, or the program aborts.
bool run_round(const LoadedExports &exports, int bits, int salt) {
  const TestKey &key = test_key(bits);
  const std::size_t k = key_bytes(bits);
  const std::string text = "round " + std::to_string(salt);
  const Encoded padded = encode(exports.encode, key.private_pkcs8, text, k);
  const Encoded raw = encode(exports.encode_no_padding, key.private_pkcs1, text, k);
  const Decoded back = decode(exports.decode, key.public_spki, padded.base64, k);
  const Decoded block = decode(exports.decode_no_padding, key.public_pkcs1, raw.base64, k);
  return padded.code == 0 && raw.code == 0 && back.code == 0 && block.code == 0 &&
         std::strcmp(back.bytes.c_str(), text.c_str()) == 0 &&
         block.bytes.compare(0, text.size(), text) == 0 && exports.test() == 0;
}

}  // namespace kwrsa::test
