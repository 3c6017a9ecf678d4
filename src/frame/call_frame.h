// SPDX-License-Identifier: Apache-2.0
// What every transform does around its own work: the crypto library's set-up, the key, the
// key size and the result codes.
#ifndef KWRSA_FRAME_CALL_FRAME_H
#define KWRSA_FRAME_CALL_FRAME_H

#include "frame/owned.h"

#include <cstddef>
#include <cstdint>

namespace kwrsa {

constexpr std::int32_t kSuccess = 0;
constexpr std::int32_t kFailure = -1;

enum class Padding : int { Pkcs1 = RSA_PKCS1_PADDING, None = RSA_NO_PADDING };

// Lives for one call. Initialises OpenSSL's TLS layer and its error strings (a cheap check once
// done), and, where the thread's error queue outlives the call, hands it back as it found it, so
// that a failed call leaves no error entries behind for a host that uses OpenSSL itself.
class CallFrame {
 public:
  CallFrame();
  ~CallFrame();
  CallFrame(const CallFrame &) = delete;
  CallFrame &operator=(const CallFrame &) = delete;
};

// The modulus size in bytes.
inline std::size_t key_size(const RSA *key) { return static_cast<std::size_t>(RSA_size(key)); }

}  // namespace kwrsa

#endif
