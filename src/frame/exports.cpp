// SPDX-License-Identifier: Apache-2.0
// The five exports: thin entries into the transforms, so that the ABI lives in one place.
#define KWRSA_BUILDING
#include "KWRSADll.h"

#include "transforms/decoder.h"
#include "transforms/encoder.h"

#include <openssl/crypto.h>

using kwrsa::Padding;

namespace {

// KWRSA_OWN_OPENSSL: the Windows DLL, whose OpenSSL is linked inside and serves no one else.
// There the thread's OpenSSL state is released as each call returns: it serves nothing between
// calls, and a thread that lives on after FreeLibrary (a thread pool's) would otherwise keep
// what OpenSSL allocated for it, again at every load. Where OpenSSL is shared with the host, the
// thread's state is the host's too, and stays. KWRSA_KEEP_THREAD_STATE builds the benchmarks'
// reference DLL, the same but without the release, to measure what the release costs.
inline std::int32_t returned(std::int32_t result) {
#if defined(KWRSA_OWN_OPENSSL) && !defined(KWRSA_KEEP_THREAD_STATE)
  OPENSSL_thread_stop();
#endif
  return result;
}

}  // namespace

extern "C" {

KWRSA_API int32_t KWRSA_CALL KWRSAEncode(const char *private_key, int32_t, const char *text,
                                         int32_t text_length, char *output,
                                         uint32_t output_size) {
  return returned(
      kwrsa::encode(private_key, text, text_length, output, output_size, Padding::Pkcs1));
}

KWRSA_API int32_t KWRSA_CALL KWRSAEncode_NoPadding(const char *private_key, int32_t,
                                                   const char *text, int32_t text_length,
                                                   char *output, uint32_t output_size) {
  return returned(
      kwrsa::encode(private_key, text, text_length, output, output_size, Padding::None));
}

KWRSA_API int32_t KWRSA_CALL KWRSADecode(const char *public_key, int32_t, const char *base64,
                                         int32_t, char *output, int32_t output_size) {
  return returned(kwrsa::decode(public_key, base64, output, output_size, Padding::Pkcs1));
}

KWRSA_API int32_t KWRSA_CALL KWRSADecode_NoPadding(const char *public_key, int32_t,
                                                   const char *base64, int32_t, char *output,
                                                   int32_t output_size) {
  return returned(kwrsa::decode(public_key, base64, output, output_size, Padding::None));
}

KWRSA_API int32_t KWRSA_CALL Test(void) { return 0; }

}  // extern "C"
