// SPDX-License-Identifier: Apache-2.0
#include "frame/call_frame.h"

#include <openssl/ssl.h>

namespace kwrsa {
namespace {

// A library inside someone else's process takes nothing from its surroundings and leaves the
// process's exit alone: no configuration file (one may name engines or providers, code that
// OpenSSL would load into the host), and no exit handler (it would free OpenSSL's state while
// other threads of the host are still inside calls). Where the host initialised OpenSSL first,
// its own choices stand, and these flags change nothing.
constexpr std::uint64_t kQuiet = OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT;

}  // namespace

CallFrame::CallFrame() {
  OPENSSL_init_ssl(kQuiet, nullptr);
  OPENSSL_init_ssl(kQuiet | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                   nullptr);
  ERR_set_mark();
}

CallFrame::~CallFrame() { ERR_pop_to_mark(); }

}  // namespace kwrsa
