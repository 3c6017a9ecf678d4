// SPDX-License-Identifier: Apache-2.0
// Owning pointers for the OpenSSL handles and buffers of one call: every path releases what it
// acquired, in reverse order, without a cleanup ladder.
#ifndef KWRSA_FRAME_OWNED_H
#define KWRSA_FRAME_OWNED_H

#include "frame/openssl.h"

#include <cstddef>
#include <memory>

namespace kwrsa {

template <typename T>
struct Release;

#define KWRSA_RELEASE(type, fn)                      \
  template <>                                        \
  struct Release<type> {                             \
    void operator()(type *p) const noexcept { fn(p); } \
  }

KWRSA_RELEASE(RSA, RSA_free);
KWRSA_RELEASE(BIGNUM, BN_free);
KWRSA_RELEASE(BN_CTX, BN_CTX_free);
KWRSA_RELEASE(BN_MONT_CTX, BN_MONT_CTX_free);
KWRSA_RELEASE(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free);
KWRSA_RELEASE(RSA_METHOD, RSA_meth_free);

#undef KWRSA_RELEASE

template <typename T>
using Owned = std::unique_ptr<T, Release<T>>;

// A zero-filled byte buffer from OpenSSL's allocator, cleansed when it is released.
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t size)
      : data_(static_cast<unsigned char *>(OPENSSL_zalloc(size))), size_(size) {}
  ~Buffer() { OPENSSL_clear_free(data_, size_); }
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  Buffer(Buffer &&other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  Buffer &operator=(Buffer &&other) noexcept {
    if (this != &other) {
      OPENSSL_clear_free(data_, size_);
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }

  explicit operator bool() const { return data_ != nullptr; }
  unsigned char *get() const { return data_; }
  char *chars() const { return reinterpret_cast<char *>(data_); }

 private:
  unsigned char *data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kwrsa

#endif
