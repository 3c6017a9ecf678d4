// SPDX-License-Identifier: Apache-2.0
// The same transforms as the library's, done straight with OpenSSL two ways:
//  - the floor: the fastest stateless path (PEM block read, the RSA type's DER decoder, a fresh
//    key object, the RSA operation, OpenSSL's Base64);
//  - the generic path: OpenSSL's generic PEM key readers and its EVP operations;
//  - the limit: the same operation on a key object read once and kept, as a program that caches
//    its key does (OpenSSL then keeps the key's blinding pair, which it updates cheaply from call
//    to call), the result checked with the public operation and written as Base64 as the library
//    does. No stateless call can be cheaper. Its keys are kept for the program's life, and it is
//    called from one thread at a time.
// Each returns 0 or -1 and has the library's arguments, so that a benchmark calls all alike.
#ifndef KWRSA_BENCH_REFERENCE_PATHS_H
#define KWRSA_BENCH_REFERENCE_PATHS_H

#include "KWRSADll.h"

#include <cstdint>

namespace kwrsa::bench {

// The exports' own pointer types, calling convention included.
using EncodeFn = KWRSAEncode_fn;
using DecodeFn = KWRSADecode_fn;

std::int32_t KWRSA_CALL floor_encode(const char *, std::int32_t, const char *, std::int32_t, char *, std::uint32_t);
std::int32_t KWRSA_CALL floor_encode_raw(const char *, std::int32_t, const char *, std::int32_t, char *, std::uint32_t);
std::int32_t KWRSA_CALL floor_decode(const char *, std::int32_t, const char *, std::int32_t, char *, std::int32_t);
std::int32_t KWRSA_CALL floor_decode_raw(const char *, std::int32_t, const char *, std::int32_t, char *, std::int32_t);

std::int32_t KWRSA_CALL generic_encode(const char *, std::int32_t, const char *, std::int32_t, char *, std::uint32_t);
std::int32_t KWRSA_CALL generic_encode_raw(const char *, std::int32_t, const char *, std::int32_t, char *, std::uint32_t);
std::int32_t KWRSA_CALL generic_decode(const char *, std::int32_t, const char *, std::int32_t, char *, std::int32_t);
std::int32_t KWRSA_CALL generic_decode_raw(const char *, std::int32_t, const char *, std::int32_t, char *, std::int32_t);

std::int32_t KWRSA_CALL limit_encode(const char *, std::int32_t, const char *, std::int32_t, char *, std::uint32_t);
std::int32_t KWRSA_CALL limit_encode_raw(const char *, std::int32_t, const char *, std::int32_t, char *, std::uint32_t);
std::int32_t KWRSA_CALL limit_decode(const char *, std::int32_t, const char *, std::int32_t, char *, std::int32_t);
std::int32_t KWRSA_CALL limit_decode_raw(const char *, std::int32_t, const char *, std::int32_t, char *, std::int32_t);

}  // namespace kwrsa::bench

#endif
