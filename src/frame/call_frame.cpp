// SPDX-License-Identifier: Apache-2.0
#include "frame/call_frame.h"

#include <openssl/ssl.h>

namespace kwrsa {
namespace {

// No exit handler: OpenSSL's would free its state while other threads of the host are still
// inside calls, so that a host could not exit with calls in flight. Where the host initialised
// OpenSSL first with its own handler, that choice stands.
//
// Configuration: the Windows DLLs carry an OpenSSL of their own, which takes nothing from its
// surroundings (a configuration file may name engines or providers, code that it would load into
// the host). On Linux the library shares the system's OpenSSL with its host and everything else
// in the process, and makes no choice about configuration: OpenSSL follows the process's, as for
// every program on the machine.
#ifdef _WIN32
constexpr std::uint64_t kInitOptions = OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT;
#else
constexpr std::uint64_t kInitOptions = OPENSSL_INIT_NO_ATEXIT;
#endif

// The error queue: wherever it outlives the call, the call hands it back as it found it. The
// Windows DLL's OpenSSL serves no one else, and the DLL releases the thread's whole OpenSSL state
// as each call returns, its error queue with it: there a mark would only make a queue (three
// allocations) at every call, to be freed at once.
#if defined(KWRSA_OWN_OPENSSL) && !defined(KWRSA_KEEP_THREAD_STATE)
constexpr bool kMarkErrors = false;
#else
constexpr bool kMarkErrors = true;
#endif

}  // namespace

CallFrame::CallFrame() {
  OPENSSL_init_ssl(kInitOptions, nullptr);
  OPENSSL_init_ssl(kInitOptions | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                   nullptr);
  if (kMarkErrors) ERR_set_mark();
}

CallFrame::~CallFrame() {
  if (kMarkErrors) ERR_pop_to_mark();
}

}  // namespace kwrsa
