// SPDX-License-Identifier: Apache-2.0
#include "diagnosis.h"

#include "base64/base64.h"
#include "frame/key_reader.h"
#include "transforms/encoder.h"
#include "byte_order_mark.h"
// After the library's headers, which set which OpenSSL interfaces are used.
#include "cleansed.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using kwrsa::Owned;
using kwrsa::PemDer;

template <typename T, void (*Free)(T *)>
struct Deleter {
  void operator()(T *p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
void free_chars(char *p) { OPENSSL_free(p); }
void free_bytes(unsigned char *p) { OPENSSL_free(p); }
using Chars = std::unique_ptr<char, Deleter<char, free_chars>>;
using Bytes = std::unique_ptr<unsigned char, Deleter<unsigned char, free_bytes>>;

enum class Kind { Private, Public };

bool ends_with(const std::string &s, const char *suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// An algorithm's name as OpenSSL's key types are named.
std::string type_name(const ASN1_OBJECT *algorithm) {
  switch (OBJ_obj2nid(algorithm)) {
    case NID_rsaEncryption: return "RSA";
    case NID_rsassaPss: return "RSA-PSS";
    case NID_X9_62_id_ecPublicKey: return "EC";
    case NID_undef: {
      char text[80];
      return OBJ_obj2txt(text, sizeof text, algorithm, 1) > 0 ? text : "another";
    }
    default: return OBJ_nid2sn(OBJ_obj2nid(algorithm));
  }
}

// The key's algorithm from its algorithm identifier, or from the label of the older forms that
// have none, so that a key of any type is named even where the OpenSSL at hand cannot read it.
std::string type_of(const std::string &label, const unsigned char *der, long length) {
  const unsigned char *p = der;
  if (label == PEM_STRING_PKCS8INF) {
    const ASN1_OBJECT *algorithm = nullptr;
    PKCS8_PRIV_KEY_INFO *info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, length);
    std::string type;
    if (info != nullptr && PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, info))
      type = type_name(algorithm);
    PKCS8_PRIV_KEY_INFO_free(info);
    return type;
  }
  if (label == PEM_STRING_PUBLIC) {
    X509_PUBKEY *info = d2i_X509_PUBKEY(nullptr, &p, length);
    ASN1_OBJECT *object = nullptr;
    std::string type;
    if (info != nullptr && X509_PUBKEY_get0_param(&object, nullptr, nullptr, nullptr, info))
      type = type_name(object);
    X509_PUBKEY_free(info);
    return type;
  }
  // "RSA PRIVATE KEY", "EC PRIVATE KEY", "RSA PUBLIC KEY": the type is the label's first words.
  for (const char *suffix : {" PRIVATE KEY", " PUBLIC KEY"})
    if (ends_with(label, suffix)) return label.substr(0, label.size() - std::strlen(suffix));
  return "";
}

// OpenSSL's reason for an error, in words. The OpenSSL inside kwrsa.exe carries no error
// strings, so the reasons a PEM block is refused for are named here.
std::string reason_of(unsigned long error) {
  switch (ERR_GET_REASON(error)) {
    case PEM_R_BAD_BASE64_DECODE: return "its Base64 body does not decode";
    case PEM_R_BAD_END_LINE: return "its END line does not close it";
    case PEM_R_SHORT_HEADER: return "its header is cut short";
    case PEM_R_NO_START_LINE: return "no BEGIN line";
    default: break;
  }
  const char *text = ERR_reason_error_string(error);
  if (text != nullptr) return text;
  return error == 0 ? "OpenSSL gave no reason"
                    : "OpenSSL's reason " + std::to_string(ERR_GET_REASON(error));
}

// The line of text on which offset lies, counted from 1.
std::size_t line_at(const std::string &text, std::size_t offset) {
  return 1 + static_cast<std::size_t>(
                 std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

// Why OpenSSL's reader refused the block whose BEGIN line starts at begin in seen (the text up
// to its first zero byte): a zero byte inside it, an empty body, or OpenSSL's reason.
std::string damaged_block(const std::string &file, const std::string &text,
                          const std::string &seen, std::size_t begin, unsigned long error) {
  const std::string where = "the PEM block on line " + std::to_string(line_at(seen, begin)) +
                            " of " + file;
  const std::size_t end = seen.find("-----END ", begin);
  if (end == std::string::npos && seen.size() < text.size() &&
      text.find("-----END ", seen.size()) != std::string::npos)
    return "the text of " + file + " holds a zero byte (byte " + std::to_string(seen.size() + 1) +
           ", on line " + std::to_string(line_at(text, seen.size())) + ") inside " + where +
           "; the library reads a key's text only up to its first zero byte";
  const std::size_t body = seen.find('\n', begin);
  if (end != std::string::npos && body != std::string::npos && body < end &&
      seen.find_first_not_of(" \t\r\n", body) == end)
    return where + " has an empty body, and the library reads no further";
  return where + " is damaged (" + reason_of(error) + "), and the library reads no further";
}

std::string label_list(Kind kind) {
  return kind == Kind::Private ? "RSA PRIVATE KEY or PRIVATE KEY" : "PUBLIC KEY or RSA PUBLIC KEY";
}

// Why the library's reader found no block it takes in seen (the text up to its first zero byte,
// as the library reads it). The library has decided; OpenSSL's PEM reader, which the library's
// reads alike (headers apart), walks the same blocks to say which one stopped it and how.
std::string why_no_block(const std::string &file, const std::string &text,
                         const std::string &seen, Kind wanted) {
  const Bio source(BIO_new_mem_buf(seen.data(), static_cast<int>(seen.size())));
  bool any_block = false, certificate = false;
  std::string other_kind, other_type;
  for (std::size_t offset = 0; source;) {
    char *name = nullptr, *header = nullptr;
    unsigned char *data = nullptr;
    long length = 0;
    ERR_clear_error();
    if (!PEM_read_bio(source.get(), &name, &header, &data, &length)) {
      const unsigned long error = ERR_peek_last_error();
      const std::size_t begin = seen.find("-----BEGIN ", offset);
      if (ERR_GET_REASON(error) != PEM_R_NO_START_LINE && begin != std::string::npos)
        return damaged_block(file, text, seen, begin, error);
      break;
    }
    offset = static_cast<std::size_t>(BIO_tell(source.get()));
    const Chars owned_name(name), owned_header(header);
    const Bytes owned_data(data);
    any_block = true;
    const std::string label = name;
    const char *const *labels = wanted == Kind::Private ? kwrsa::kPrivateKeyLabels
                                                        : kwrsa::kPublicKeyLabels;
    const std::size_t count = wanted == Kind::Private ? 3 : 2;
    if (std::find(labels, labels + count, label) != labels + count) {
      // The block the library looked for, refused for its headers alone.
      if (std::strstr(header, "ENCRYPTED") != nullptr)
        return "the key in " + file + " is encrypted; the library takes unencrypted keys only "
               "(openssl pkey -in " + file + " -out PLAIN.pem takes the password off)";
      if (header[0] != '\0')
        return "the key block of " + file + " has PEM headers (such as Proc-Type or Comment), "
               "which the library refuses";
    }
    certificate |= label == PEM_STRING_X509 || label == PEM_STRING_X509_OLD ||
                   label == PEM_STRING_X509_TRUSTED;
    if (other_kind.empty() && (ends_with(label, " PRIVATE KEY") || label == PEM_STRING_PKCS8INF))
      other_kind = "private", other_type = type_of(label, data, length);
    else if (other_kind.empty() && (ends_with(label, " PUBLIC KEY") || label == PEM_STRING_PUBLIC))
      other_kind = "public", other_type = type_of(label, data, length);
  }
  ERR_clear_error();
  if (!any_block) {
    // UTF-8's mark before a key block is passed over, as the text before any block is.
    const ByteOrderMark *mark = byte_order_mark(text);
    if (mark != nullptr && !mark->utf8)
      return byte_order_mark_problem(*mark, file, "a key file is read as ASCII");
    if (seen.size() < text.size() && text.find("-----BEGIN ", seen.size()) != std::string::npos)
      return "the text of " + file + " holds a zero byte (byte " +
             std::to_string(seen.size() + 1) + ") before its PEM block; the library reads a "
             "key's text only up to its first zero byte";
    return "no PEM block was found in " + file + ": it is not a PEM key file";
  }
  const std::string wanted_kind = wanted == Kind::Private ? "private" : "public";
  if (other_kind == wanted_kind && !other_type.empty() && other_type != "RSA")
    return "the key in " + file + " is not an RSA key: its type is " + other_type;
  // A key of the other kind that is not RSA either would be refused as that too: both are told.
  const std::string not_rsa = !other_type.empty() && other_type != "RSA"
                                  ? ", and it is not an RSA key: its type is " + other_type
                                  : "";
  if (other_kind == "public")
    return file + " holds a public key, where encoding needs the private key" + not_rsa;
  if (other_kind == "private")
    return file + " holds a private key, where decoding needs the public key" + not_rsa;
  if (certificate && wanted == Kind::Public)
    return file + " holds a certificate, not a public key block: openssl x509 -in " + file +
           " -pubkey -noout -out PUBLIC.pem takes its public key out";
  if (certificate)
    return file + " holds a certificate, which carries a public key only, where encoding needs "
           "the private key";
  return file + " holds PEM blocks, but no key (a key block is labelled " + label_list(wanted) +
         ")";
}

// What keeps the library from taking the key text for this family, or "" with the key read,
// as the library reads it.
std::string key_problem(const std::string &file, const std::string &text, Kind wanted,
                        Owned<RSA> &key) {
  std::string seen(text.c_str());  // the library reads the text up to its first zero byte
  const CleansedAtEnd cleansed(seen);
  PemDer block;
  const int form = wanted == Kind::Private ? kwrsa::find_private_key_block(seen.c_str(), block)
                                           : kwrsa::find_public_key_block(seen.c_str(), block);
  if (form < 0) return why_no_block(file, text, seen, wanted);
  if (wanted == Kind::Private && form == kwrsa::kEncryptedPkcs8Private)
    return "the key in " + file + " is encrypted; the library takes unencrypted keys only "
           "(openssl pkey -in " + file + " -out PLAIN.pem takes the password off)";
  key = wanted == Kind::Private ? kwrsa::read_private_key(seen.c_str())
                                : kwrsa::read_public_key(seen.c_str());
  if (key) return "";
  const std::string label = (wanted == Kind::Private ? kwrsa::kPrivateKeyLabels
                                                     : kwrsa::kPublicKeyLabels)[form];
  const std::string type = type_of(label, block.der.get(), static_cast<long>(block.length));
  ERR_clear_error();
  if (!type.empty() && type != "RSA")
    return "the key in " + file + " is not an RSA key: its type is " + type;
  return "the " + label + " block of " + file + " could not be read as a key";
}

std::size_t key_bytes(const RSA *key) { return static_cast<std::size_t>(RSA_size(key)); }

// Whether the first k bytes of block, read as a big-endian number, lie below the modulus; an
// RSA operation takes nothing else.
bool below_modulus(const RSA *key, const std::string &block, std::size_t k) {
  const Number value(BN_bin2bn(reinterpret_cast<const unsigned char *>(block.data()),
                               static_cast<int>(k), nullptr));
  return !value || BN_cmp(value.get(), RSA_get0_n(key)) < 0;
}

// The modulus's first byte, as two hex digits: a raw block whose first byte is below it is
// below the modulus, whatever the key's size.
std::string first_byte_of_modulus(const RSA *key, std::size_t k) {
  std::string bytes(k, '\0');
  if (BN_bn2binpad(RSA_get0_n(key), reinterpret_cast<unsigned char *>(&bytes[0]),
                   static_cast<int>(k)) < 0)
    return "??";
  static const char kHex[] = "0123456789ABCDEF";
  const auto first = static_cast<unsigned char>(bytes[0]);
  return {kHex[first >> 4], kHex[first & 15]};
}

// block raised to the key's public exponent, in out (the key's size): the bytes written, or -1
// where OpenSSL refuses.
int raw_public_operation(RSA *key, const std::string &block, std::string &out) {
  const std::size_t k = key_bytes(key);
  out.assign(k, '\0');
  return RSA_public_decrypt(static_cast<int>(k),
                            reinterpret_cast<const unsigned char *>(block.data()),
                            reinterpret_cast<unsigned char *>(&out[0]), key, RSA_NO_PADDING);
}

// The raw public operation on block, as the decoders call it and the encoders check their result
// with: "" when OpenSSL does it, else which of OpenSSL's rules refused this key.
std::string public_operation_refused(RSA *key, const std::string &block) {
  std::string out;
  ERR_clear_error();
  const int n = raw_public_operation(key, block, out);
  const unsigned long error = ERR_peek_last_error();
  ERR_clear_error();
  if (n >= 0) return "";
  const std::string refused =
      "OpenSSL's public operation, which both the decoders and the encoders' check of their "
      "result take, refuses this key: ";
  const int bits = RSA_bits(key), e_bits = BN_num_bits(RSA_get0_e(key));
  switch (ERR_GET_REASON(error)) {
    case RSA_R_BAD_E_VALUE:
      if (BN_cmp(RSA_get0_e(key), RSA_get0_n(key)) >= 0)
        return refused + "its public exponent is not below its modulus (the exponent has " +
               std::to_string(e_bits) + " bits, the modulus " + std::to_string(bits) + ")";
      return refused + "its public exponent has " + std::to_string(e_bits) +
             " bits, and with a modulus of over 3072 bits (this one has " + std::to_string(bits) +
             ") OpenSSL takes at most 64";
    case RSA_R_MODULUS_TOO_LARGE:
      return refused + "its modulus has " + std::to_string(bits) +
             " bits, and OpenSSL takes at most 16384";
    default:
      return refused + (error != 0 ? reason_of(error) : std::string("no reason given"));
  }
}

// The library's own rule for the public exponent, which every transform applies to its key
// before any other work: "" when the key's exponent is taken.
std::string exponent_refused(const RSA *key) {
  if (kwrsa::public_exponent_taken(key)) return "";
  const Chars decimal(BN_bn2dec(RSA_get0_e(key)));
  return "the library refuses this key, to encode and to decode alike: its public exponent is " +
         std::string(decimal ? decimal.get() : "?") +
         ", and only an odd exponent above 2^16 is taken: with a small one such as 3 a text "
         "can be made without the private key";
}

// Whether the private operation's result, raised to the public exponent, gives the block back:
// the encoders' own check, on a result made here as they make it.
bool parts_belong_together(RSA *key, const std::string &text, bool no_padding) {
  const std::size_t k = key_bytes(key);
  const kwrsa::Padding padding = no_padding ? kwrsa::Padding::None : kwrsa::Padding::Pkcs1;
  std::string block = text, result(k, '\0');
  if (no_padding) block.resize(k, '\0');  // the text, then zero bytes, as one block
  const auto *in = reinterpret_cast<const unsigned char *>(block.data());
  const int length = static_cast<int>(block.size());
  if (RSA_private_encrypt(length, in, reinterpret_cast<unsigned char *>(&result[0]), key,
                          static_cast<int>(padding)) != static_cast<int>(k))
    return true;  // nothing to tell from here
  const bool undone = kwrsa::undoes(key, reinterpret_cast<const unsigned char *>(result.data()),
                                    in, length, k, padding);
  ERR_clear_error();
  return undone;
}

const char kUnknown[] = "the cause cannot be told from here: the key and the input look right";

}  // namespace

std::string why_encode_failed(const std::string &key_file, const std::string &key_text,
                              const std::string &text, bool no_padding) {
  Owned<RSA> key;
  const std::string problem = key_problem(key_file, key_text, Kind::Private, key);
  if (!problem.empty()) return problem;
  const std::string exponent = exponent_refused(key.get());
  if (!exponent.empty()) return exponent;
  const std::size_t k = key_bytes(key.get());
  const std::size_t most = no_padding ? k : k - 12;
  if (text.size() > most)
    return "the text is " + std::to_string(text.size()) + " bytes, and this key takes at most " +
           std::to_string(most) + (no_padding ? " (its size) without padding" : " with padding");
  if (no_padding) {
    // The library encrypts the text, then zeros, as one k-byte block.
    std::string block(k, '\0');
    block.replace(0, text.size(), text);
    if (!below_modulus(key.get(), block, k))
      return "the raw block (the text, then zero bytes to " + std::to_string(k) +
             " bytes) is not below the key's modulus; a text whose first byte is below the "
             "modulus's first byte, 0x" + first_byte_of_modulus(key.get(), k) + ", always is";
  }
  // The number 0 is below every modulus: a refusal here is the key's, whatever the text.
  const std::string refused = public_operation_refused(key.get(), std::string(k, '\0'));
  if (!refused.empty()) return refused;
  if (!parts_belong_together(key.get(), text, no_padding))
    return "the private key's parts do not belong together: its result, raised to its public "
           "exponent, does not give back the block (as with a modulus that is not the product "
           "of its primes, in a damaged key file)";
  return kUnknown;
}

// Whether the block, decrypted, is what the raw encoders make: the text's bytes, then zero bytes
// to the block's end. Its last kZeroTail bytes zero and its first not: another key's block, or a
// changed one, looks so about once in 2^64.
bool made_without_padding(RSA *key, const std::string &block) {
  constexpr std::size_t kZeroTail = 8;
  const std::size_t k = key_bytes(key);
  std::string out;
  if (k <= kZeroTail || raw_public_operation(key, block, out) != static_cast<int>(k)) return false;
  return out[0] != '\0' && out.find_first_not_of('\0', k - kZeroTail) == std::string::npos;
}

std::string why_decode_failed(const std::string &key_file, const std::string &key_text,
                              const std::string &base64, bool no_padding) {
  Owned<RSA> key;
  const std::string problem = key_problem(key_file, key_text, Kind::Public, key);
  if (!problem.empty()) return problem;
  const std::string exponent = exponent_refused(key.get());
  if (!exponent.empty()) return exponent;
  const std::size_t k = key_bytes(key.get());
  // The leading Base64 run, decoded by the library's own codec, is the block it would use.
  const std::size_t run = kwrsa::base64::alphabet_run(base64.c_str(), base64.size());
  const std::size_t d = kwrsa::base64::decoded_count(run);
  const std::string not_one_block =
      "the input is not the Base64 text of one block for this key: its leading Base64 run "
      "decodes to " + std::to_string(d) + " bytes, and this key's blocks are " +
      std::to_string(k) + " bytes";
  if (d == 0 || d > k) return not_one_block;
  // A shorter run is a block with zero bytes before it, as the decoders take it.
  std::string decoded(d + 1, '\0');
  kwrsa::base64::decode(reinterpret_cast<unsigned char *>(&decoded[0]), base64.c_str(), run);
  const std::string bytes = std::string(k - d, '\0') + decoded.substr(0, d);
  if (!below_modulus(key.get(), bytes, k))
    return "the input is not the Base64 text of one block for this key: read as a number, "
           "its block is not below the key's modulus";
  const std::string refused = public_operation_refused(key.get(), bytes);
  if (!refused.empty()) return refused;
  if (!no_padding && d != k) return not_one_block;
  if (!no_padding && made_without_padding(key.get(), bytes))
    return "the text was made without padding: decrypted with this public key, its block is "
           "bytes followed by zero bytes, as encode --no-padding makes it; decode it with "
           "--no-padding";
  if (!no_padding)
    return "the key does not match the text: decrypted with this public key, the block is not "
           "one that the matching private key made with padding (a different key pair, a changed "
           "text, or a text made with --no-padding)";
  return kUnknown;
}
