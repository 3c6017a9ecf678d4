// SPDX-License-Identifier: Apache-2.0
#include "reference_paths.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kwrsa::bench {
namespace {

// One deleter overloaded by pointer type lets a single Ptr alias serve every OpenSSL object here,
// so the early returns below release whatever was already made.
struct Free {
  void operator()(BIO *p) const { BIO_free(p); }
  void operator()(RSA *p) const { RSA_free(p); }
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
template <typename T>
using Ptr = std::unique_ptr<T, Free>;

// The first PEM block's DER, by the plain block reader.
struct Der {
  // PEM_read_bio_ex allocates the three buffers and this struct owns them. Pass a Der by
  // reference, since a copy would free the same pointers twice.
  char *name = nullptr;
  char *header = nullptr;
  unsigned char *data = nullptr;
  long length = 0;
  ~Der() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    // The data may be a private key's DER, so it is wiped before release. After a failed read the
    // pointer is still null and the length 0, which OpenSSL accepts.
    OPENSSL_clear_free(data, static_cast<std::size_t>(length));
  }
};

// The BIO reads the caller's text in place, -1 meaning up to its zero byte, so pem must outlive
// it. The block's name and header are not examined: a block of another kind is refused later, when
// the DER decoder fails on it.
bool read_der(const char *pem, Der &der) {
  const Ptr<BIO> bio(BIO_new_mem_buf(pem, -1));
  return bio && PEM_read_bio_ex(bio.get(), &der.name, &der.header, &der.data, &der.length,
                                PEM_FLAG_EAY_COMPATIBLE);
}

std::int32_t copy_base64(const unsigned char *block, int n, char *out, std::uint32_t out_size) {
  // Room for 4 * ceil(n / 3) characters and the zero byte: n = 128 gives 170 + 10 = 180 bytes, of
  // which 173 are used.
  std::vector<unsigned char> b64(static_cast<std::size_t>(n) * 4 / 3 + 10);
  const int length = EVP_EncodeBlock(b64.data(), block, n);
  // Strictly greater, as the zero byte needs a place too: 172 characters need an out_size of at
  // least 173. Checking before the copy leaves out untouched on failure.
  if (length < 0 || out_size <= static_cast<std::uint32_t>(length)) return -1;
  std::memcpy(out, b64.data(), static_cast<std::size_t>(length) + 1);
  return 0;
}

// OpenSSL's block decoder counts the "=" as zero bits; the block is k bytes either way.
int decode_base64(const char *text, std::vector<unsigned char> &block, std::size_t k) {
  const std::size_t length = std::strlen(text);
  // For k = 128 the limit is (42 + 1) * 4 = 172 characters, exactly one encoded block. When k is a
  // multiple of 3 it allows one group of four more.
  if (length > (k / 3 + 1) * 4) return -1;
  // 172 characters decode to 129 bytes, the last one a zero that stands for the "=", and the
  // buffer has 132.
  block.assign(length / 4 * 3 + 3, 0);
  const int n = EVP_DecodeBlock(block.data(), reinterpret_cast<const unsigned char *>(text),
                                static_cast<int>(length));
  if (n < 0) return -1;
  // The decoded count is used only to detect an error, so the text must be the complete encoding
  // of one k-byte block.
  return static_cast<int>(k);  // an encoder's output is always k bytes
}

// The public operation on a Base64 text, with a key object already read.
std::int32_t decode_with_key(RSA *rsa, const char *text, char *out, std::int32_t out_size,
                             int padding) {
  const auto k = static_cast<std::size_t>(RSA_size(rsa));
  std::vector<unsigned char> block, plain(k + 1, 0);
  const int n = decode_base64(text, block, k);
  if (n < 0) return -1;
  // Returns the number of bytes recovered: at most k - 11 with PKCS #1 padding, which it strips,
  // and k without padding.
  const int r = RSA_public_decrypt(n, block.data(), plain.data(), rsa, padding);
  // out_size must be at least k + 2 (130 for k = 128) however short the text is. The test follows
  // the RSA operation but precedes the write to out.
  if (r < 0 || out_size <= static_cast<std::int32_t>(k) + 1) return -1;
  // Only the recovered bytes are written, with no zero byte after them.
  std::memcpy(out, plain.data(), static_cast<std::size_t>(r));
  return 0;
}

std::int32_t floor_encode_with(const char *pem, const char *text, std::int32_t length, char *out,
                               std::uint32_t out_size, int padding) {
  Der der;
  if (!read_der(pem, der)) return -1;
  // The d2i functions advance the pointer they are given, so they get a copy and der.data keeps
  // the address to be freed.
  const unsigned char *p = der.data;
  const Ptr<RSA> rsa(d2i_RSAPrivateKey(nullptr, &p, der.length));
  if (!rsa) return -1;
  const auto k = static_cast<std::size_t>(RSA_size(rsa.get()));
  std::vector<unsigned char> in(k + 1, 0), sig(k + 1, 0);
  // The caller must keep length within 0 to k, because this copy comes before OpenSSL checks the
  // length.
  std::memcpy(in.data(), text, static_cast<std::size_t>(length));
  // Raw RSA takes exactly k bytes, so the zero-filled rest of the buffer goes in after the text.
  // With padding OpenSSL gets the text alone and builds the block itself.
  const int flen = padding == RSA_NO_PADDING ? static_cast<int>(k) : length;
  const int n = RSA_private_encrypt(flen, in.data(), sig.data(), rsa.get(), padding);
  if (n < 0) return -1;
  return copy_base64(sig.data(), n, out, out_size);
}

std::int32_t floor_decode_with(const char *pem, const char *text, char *out, std::int32_t out_size,
                               int padding) {
  Der der;
  if (!read_der(pem, der)) return -1;
  const unsigned char *p = der.data;
  // This decoder takes SubjectPublicKeyInfo, the content of a "PUBLIC KEY" block, and not a bare
  // PKCS #1 public key.
  const Ptr<RSA> rsa(d2i_RSA_PUBKEY(nullptr, &p, der.length));
  if (!rsa) return -1;
  return decode_with_key(rsa.get(), text, out, out_size, padding);
}

// The key object of a PEM text, read the floor's way on first use and kept.
RSA *kept_key(const char *pem, bool private_key) {
  // The whole PEM text is the map's key, so two spellings of the same RSA key give two objects.
  // private_key matters only when a text is first read.
  static std::map<std::string, Ptr<RSA>> keys;
  // A text that cannot be read leaves an empty entry, so the next call with it tries again.
  Ptr<RSA> &key = keys[pem];
  if (!key) {
    Der der;
    if (!read_der(pem, der)) return nullptr;
    const unsigned char *p = der.data;
    key.reset(private_key ? d2i_RSAPrivateKey(nullptr, &p, der.length)
                          : d2i_RSA_PUBKEY(nullptr, &p, der.length));
  }
  // The map keeps ownership, so callers must not free the pointer.
  return key.get();
}

std::int32_t limit_encode_with(const char *pem, const char *text, std::int32_t length, char *out,
                               std::uint32_t out_size, int padding) {
  RSA *rsa = kept_key(pem, true);
  if (rsa == nullptr) return -1;
  const auto k = static_cast<std::size_t>(RSA_size(rsa));
  const int n = static_cast<int>(k);
  std::vector<unsigned char> in(k + 1, 0), sig(k + 1, 0), block(k, 0), back(k, 0);
  std::memcpy(in.data(), text, static_cast<std::size_t>(length));
  const int flen = padding == RSA_NO_PADDING ? n : length;
  if (RSA_private_encrypt(flen, in.data(), sig.data(), rsa, padding) != n) return -1;
  // Rebuilds the block that was signed, to compare with below. Type 1 padding has no random part:
  // a 5-byte text with k = 128 gives 00 01, 120 bytes FF, 00 and the text.
  if (padding == RSA_NO_PADDING)
    std::memcpy(block.data(), in.data(), k);
  else if (RSA_padding_add_PKCS1_type_1(block.data(), n, in.data(), flen) != 1)
    return -1;
  // Without padding the public operation returns the whole block, so the padding bytes are
  // compared as well as the text. Nothing reaches out unless all k bytes agree.
  if (RSA_public_decrypt(n, sig.data(), back.data(), rsa, RSA_NO_PADDING) != n ||
      CRYPTO_memcmp(back.data(), block.data(), k) != 0)
    return -1;
  return copy_base64(sig.data(), n, out, out_size);
}

std::int32_t limit_decode_with(const char *pem, const char *text, char *out, std::int32_t out_size,
                               int padding) {
  RSA *rsa = kept_key(pem, false);
  return rsa == nullptr ? -1 : decode_with_key(rsa, text, out, out_size, padding);
}

std::int32_t generic_encode_with(const char *pem, const char *text, std::int32_t length, char *out,
                                 std::uint32_t out_size, int padding) {
  const Ptr<BIO> bio(BIO_new_mem_buf(pem, -1));
  const Ptr<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return -1;
  const Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  const auto k = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
  std::vector<unsigned char> in(k + 1, 0), sig(k + 1, 0);
  std::memcpy(in.data(), text, static_cast<std::size_t>(length));
  // Holds the capacity of sig going in and the signature's length coming out.
  std::size_t sig_length = k;
  const std::size_t in_length = padding == RSA_NO_PADDING ? k : static_cast<std::size_t>(length);
  // The padding can be set only after the init call. With no digest set, the input is padded as it
  // is, without a DigestInfo, which matches RSA_private_encrypt on the other paths. EVP calls
  // report failure as 0 or a negative value, hence <= 0.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0 ||
      EVP_PKEY_sign(ctx.get(), sig.data(), &sig_length, in.data(), in_length) <= 0)
    return -1;
  return copy_base64(sig.data(), static_cast<int>(sig_length), out, out_size);
}

std::int32_t generic_decode_with(const char *pem, const char *text, char *out,
                                 std::int32_t out_size, int padding) {
  const Ptr<BIO> bio(BIO_new_mem_buf(pem, -1));
  const Ptr<EVP_PKEY> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return -1;
  const auto k = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
  std::vector<unsigned char> block, plain(k + 1, 0);
  const int n = decode_base64(text, block, k);
  if (n < 0) return -1;
  const Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  std::size_t plain_length = k;
  // verify_recover is the EVP form of the public decryption: it hands back the recovered bytes and
  // sets plain_length to their count. The out_size test comes last, still ahead of the copy.
  if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) <= 0 ||
      EVP_PKEY_verify_recover(ctx.get(), plain.data(), &plain_length, block.data(),
                              static_cast<std::size_t>(n)) <= 0 ||
      out_size <= static_cast<std::int32_t>(k) + 1)
    return -1;
  std::memcpy(out, plain.data(), plain_length);
  return 0;
}

}  // namespace

// The four exports' arguments for each path, which takes the padding as its last argument.
#define KWRSA_BENCH_PATH(path)                                                                    \
  std::int32_t KWRSA_CALL path##_encode(const char *pem, std::int32_t, const char *text,          \
                                        std::int32_t length, char *out, std::uint32_t out_size) { \
    return path##_encode_with(pem, text, length, out, out_size, RSA_PKCS1_PADDING);               \
  }                                                                                               \
  std::int32_t KWRSA_CALL path##_encode_raw(const char *pem, std::int32_t, const char *text,      \
                                            std::int32_t length, char *out,                       \
                                            std::uint32_t out_size) {                             \
    return path##_encode_with(pem, text, length, out, out_size, RSA_NO_PADDING);                  \
  }                                                                                               \
  std::int32_t KWRSA_CALL path##_decode(const char *pem, std::int32_t, const char *text,          \
                                        std::int32_t, char *out, std::int32_t out_size) {         \
    return path##_decode_with(pem, text, out, out_size, RSA_PKCS1_PADDING);                       \
  }                                                                                               \
  std::int32_t KWRSA_CALL path##_decode_raw(const char *pem, std::int32_t, const char *text,      \
                                            std::int32_t, char *out, std::int32_t out_size) {     \
    return path##_decode_with(pem, text, out, out_size, RSA_NO_PADDING);                          \
  }

// Each line defines four functions, floor_encode, floor_encode_raw, floor_decode and
// floor_decode_raw for this one. A new path needs its own _encode_with and _decode_with above, and
// declarations in the header.
KWRSA_BENCH_PATH(floor)
KWRSA_BENCH_PATH(generic)
KWRSA_BENCH_PATH(limit)

#undef KWRSA_BENCH_PATH

}  // namespace kwrsa::bench
