// SPDX-License-Identifier: Apache-2.0
#include "diagnosis.h"

#include "base64/base64.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace {

template <typename T, void (*Free)(T *)>
struct Deleter {
  void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
void free_chars(char *p) { OPENSSL_free(p); }
void free_bytes(unsigned char *p) { OPENSSL_free(p); }
using Chars = std::unique_ptr<char, Deleter<char, free_chars>>;
using Bytes = std::unique_ptr<unsigned char, Deleter<unsigned char, free_bytes>>;

enum class Kind { None, Private, Public, Encrypted };

// The first PEM block that holds a key, as the library looks for it: other blocks (a
// certificate, parameters) are passed over.
struct KeyBlock {
  bool any_block = false;  // any PEM block at all
  Kind kind = Kind::None;
  std::string label;
  std::string type;  // the key's algorithm, "RSA" for the library's; "" when it cannot be read
  Key key;           // an RSA key, read
};

Kind kind_of(const std::string &label) {
  if (label == "ENCRYPTED PRIVATE KEY") return Kind::Encrypted;
  if (label == "PUBLIC KEY" || label == "RSA PUBLIC KEY") return Kind::Public;
  if (label == "PRIVATE KEY" ||
      (label.size() > 12 && label.compare(label.size() - 12, 12, " PRIVATE KEY") == 0))
    return Kind::Private;
  return Kind::None;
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
  if (label == "PRIVATE KEY") {
    const ASN1_OBJECT *algorithm = nullptr;
    PKCS8_PRIV_KEY_INFO *info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, length);
    std::string type;
    if (info != nullptr && PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, info))
      type = type_name(algorithm);
    PKCS8_PRIV_KEY_INFO_free(info);
    return type;
  }
  if (label == "PUBLIC KEY") {
    X509_PUBKEY *info = d2i_X509_PUBKEY(nullptr, &p, length);
    ASN1_OBJECT *object = nullptr;
    std::string type;
    if (info != nullptr && X509_PUBKEY_get0_param(&object, nullptr, nullptr, nullptr, info))
      type = type_name(object);
    X509_PUBKEY_free(info);
    return type;
  }
  // "RSA PRIVATE KEY", "EC PRIVATE KEY", "RSA PUBLIC KEY": the type is the label's first words.
  for (const char *suffix : {" PRIVATE KEY", " PUBLIC KEY"}) {
    const std::size_t n = std::strlen(suffix);
    if (label.size() > n && label.compare(label.size() - n, n, suffix) == 0)
      return label.substr(0, label.size() - n);
  }
  return "";
}

Key read_rsa(const std::string &label, const unsigned char *der, long length) {
  const unsigned char *p = der;
  if (label == "PUBLIC KEY") return Key(d2i_PUBKEY(nullptr, &p, length));
  if (label == "RSA PUBLIC KEY") return Key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, length));
  if (label == "RSA PRIVATE KEY") return Key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, length));
  return Key(d2i_AutoPrivateKey(nullptr, &p, length));
}

KeyBlock find_key(const std::string &pem) {
  KeyBlock found;
  const Bio source(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  for (;;) {
    char *name = nullptr, *header = nullptr;
    unsigned char *data = nullptr;
    long length = 0;
    if (!source || !PEM_read_bio(source.get(), &name, &header, &data, &length)) break;
    const Chars owned_name(name), owned_header(header);
    const Bytes owned_data(data);
    found.any_block = true;
    const Kind kind = kind_of(name);
    if (kind == Kind::None) continue;
    found.label = name;
    found.kind = std::strstr(header, "ENCRYPTED") != nullptr ? Kind::Encrypted : kind;
    if (found.kind != Kind::Encrypted) {
      found.type = type_of(found.label, data, length);
      if (found.type == "RSA") found.key = read_rsa(found.label, data, length);
    }
    break;
  }
  ERR_clear_error();
  return found;
}

// What is wrong with the key for this family, or "" when it is an RSA key of the right kind.
std::string key_problem(const std::string &file, const KeyBlock &block, Kind wanted) {
  if (!block.any_block) return "no PEM block was found in " + file + ": it is not a PEM key file";
  if (block.kind == Kind::None)
    return file + " holds PEM blocks, but no key (" + "a key block is labelled PRIVATE KEY, "
           "RSA PRIVATE KEY, PUBLIC KEY or RSA PUBLIC KEY)";
  if (block.kind == Kind::Encrypted)
    return "the key in " + file + " is encrypted; the library takes unencrypted keys only "
           "(openssl pkey -in " + file + " -out PLAIN.pem takes the password off)";
  if (block.kind != wanted)
    return wanted == Kind::Private
               ? file + " holds a public key, where encoding needs the private key"
               : file + " holds a private key, where decoding needs the public key";
  if (!block.type.empty() && block.type != "RSA")
    return "the key in " + file + " is not an RSA key: its type is " + block.type;
  if (!block.key) return "the " + block.label + " block of " + file + " could not be read as a key";
  return "";
}

std::size_t key_bytes(const EVP_PKEY *key) { return static_cast<std::size_t>(EVP_PKEY_get_size(key)); }

Number modulus(const EVP_PKEY *key) {
  BIGNUM *n = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
  return Number(n);
}

// Whether the first k bytes of block, read as a big-endian number, lie below the modulus; an
// RSA operation takes nothing else.
bool below_modulus(const EVP_PKEY *key, const std::string &block, std::size_t k) {
  const Number value(BN_bin2bn(reinterpret_cast<const unsigned char *>(block.data()),
                               static_cast<int>(k), nullptr));
  const Number n = modulus(key);
  return !value || !n || BN_cmp(value.get(), n.get()) < 0;
}

// The modulus's first byte, as two hex digits: a raw block whose first byte is below it is
// below the modulus, whatever the key's size.
std::string first_byte_of_modulus(const EVP_PKEY *key, std::size_t k) {
  const Number n = modulus(key);
  std::string bytes(k, '\0');
  if (!n || BN_bn2binpad(n.get(), reinterpret_cast<unsigned char *>(&bytes[0]),
                         static_cast<int>(k)) < 0)
    return "??";
  static const char kHex[] = "0123456789ABCDEF";
  const auto first = static_cast<unsigned char>(bytes[0]);
  return {kHex[first >> 4], kHex[first & 15]};
}

const char kUnknown[] = "the cause cannot be told from here: the key and the input look right";

}  // namespace

std::string why_encode_failed(const std::string &key_file, const std::string &key,
                              const std::string &text, bool no_padding) {
  const KeyBlock block = find_key(key);
  const std::string problem = key_problem(key_file, block, Kind::Private);
  if (!problem.empty()) return problem;
  const std::size_t k = key_bytes(block.key.get());
  const std::size_t most = no_padding ? k : k - 12;
  if (text.size() > most)
    return "the text is " + std::to_string(text.size()) + " bytes, and this key takes at most " +
           std::to_string(most) + (no_padding ? " (its size) without padding" : " with padding");
  if (no_padding) {
    // The library encrypts the text up to its first zero byte, then zeros, as one k-byte block.
    std::string block_bytes(k, '\0');
    block_bytes.replace(0, std::strlen(text.c_str()), text.c_str());
    if (!below_modulus(block.key.get(), block_bytes, k))
      return "the raw block (the text, then zero bytes to " + std::to_string(k) +
             " bytes) is not below the key's modulus; a text whose first byte is below the "
             "modulus's first byte, 0x" + first_byte_of_modulus(block.key.get(), k) +
             ", always is";
  }
  return kUnknown;
}

std::string why_decode_failed(const std::string &key_file, const std::string &key,
                              const std::string &base64, bool no_padding) {
  const KeyBlock block = find_key(key);
  const std::string problem = key_problem(key_file, block, Kind::Public);
  if (!problem.empty()) return problem;
  const std::size_t k = key_bytes(block.key.get());
  // The leading Base64 run, decoded by the library's own codec, is the block it would use.
  const std::size_t run = kwrsa::base64::alphabet_run(base64.c_str(), base64.size());
  const std::size_t d = kwrsa::base64::decoded_count(run);
  if (d != k)
    return "the input is not the Base64 text of one block for this key: its leading Base64 run "
           "decodes to " + std::to_string(d) + " bytes, and this key's blocks are " +
           std::to_string(k) + " bytes";
  std::string bytes(d + 1, '\0');
  kwrsa::base64::decode(reinterpret_cast<unsigned char *>(&bytes[0]), base64.c_str(), run);
  if (!below_modulus(block.key.get(), bytes, k))
    return "the input is not the Base64 text of one block for this key: read as a number, "
           "its block is not below the key's modulus";
  if (!no_padding)
    return "the key does not match the text: decrypted with this public key, the block is not "
           "one that the matching private key made (a different key pair, or a changed text)";
  return kUnknown;
}
