// SPDX-License-Identifier: Apache-2.0
// The OpenSSL headers the library uses. The RSA-typed interfaces are deprecated in OpenSSL 3,
// but they are its fast path: the provider-based ones cost a decoder chain or an EVP context on
// every call, which a stateless call cannot amortise.
#ifndef KWRSA_FRAME_OPENSSL_H
#define KWRSA_FRAME_OPENSSL_H

#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#endif
