#include "frame/call_frame.h"

#include <openssl/ssl.h>

namespace kwrsa {

CallFrame::CallFrame() {
  OPENSSL_init_ssl(0, nullptr);
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  ERR_set_mark();
}

CallFrame::~CallFrame() { ERR_pop_to_mark(); }

}  // namespace kwrsa
