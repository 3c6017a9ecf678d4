/* SPDX-License-Identifier: Apache-2.0 */
/*
 * KWRSADll: RSA transforms of short texts for host programs.
 *
 * Encode: a text is encrypted with an RSA private key (PKCS #1 v1.5 block type 1, or raw RSA)
 * and handed back as zero-terminated Base64 text (RFC 4648 alphabet, "=" padding, no line
 * breaks). Decode: such Base64 text is turned back into the bytes with the matching public key.
 *
 * What it is not: a text encoded with a private key proves who made it (whoever holds that key)
 * and, in the padded form, that it is unchanged; it hides nothing, since anyone with the public
 * key decodes it. Do not use KWRSADll to keep a text secret. Raw RSA (the _NoPadding exports) is
 * malleable: anyone can multiply encoded texts into the encoding of their product, and make
 * blocks that decode to some text without the private key. Prefer the padded form.
 *
 * Every call is self-contained: the key is PEM text passed on each call, nothing is kept between
 * calls, and the library writes nothing but the caller's output buffer, and that only when a
 * call succeeds. Each transform returns 0 on success and -1 on every failure; after -1 the
 * output buffer holds exactly what it held before. Calls from several threads at once are safe.
 *
 * Keys, with k the modulus size in bytes (128 for 1024 bits, 256 for 2048 bits):
 *   private keys: "RSA PRIVATE KEY" (PKCS #1) or "PRIVATE KEY" (PKCS #8), unencrypted;
 *   public keys:  "PUBLIC KEY" (SubjectPublicKeyInfo) or "RSA PUBLIC KEY" (PKCS #1).
 * Encrypted keys are refused with -1; the library never asks for a password.
 *
 * Keys refused by both sides give -1 from both decoders with their public key and from both
 * encoders with their private key:
 *   a public exponent that is even or not above 2^16 (65537 is the smallest taken), refused
 *   before any private operation. With a small exponent a text proves nothing: the integer root
 *   of a block that starts as a padded one (for e = 3, the cube root, rounded up, of 00 01,
 *   eight FF bytes, 00, a text and zero bytes) is a text that decodes to the text in that block,
 *   and anyone can make it from the public key alone. No RSA key has an even exponent;
 *   a key whose public operation OpenSSL refuses (whose result no decoder here could take): a
 *   public exponent not below the modulus, a modulus of over 16384 bits, or a public exponent of
 *   over 64 bits with a modulus of over 3072 bits.
 *
 * Output sizes for a key of k bytes:
 *   encoders: more than 4 * ceil(k / 3) bytes (the Base64 text and its zero byte);
 *   decoders: more than k + 1 bytes, although at most k bytes are written.
 *
 * Windows: the 32-bit and 64-bit DLLs run on Windows Vista or later.
 *
 * Calling convention: on 32-bit Windows every export is __stdcall (KWRSA_CALL), the convention
 * of C# P/Invoke's StdCall, Delphi's stdcall and Python's ctypes.WinDLL; the names are exported
 * undecorated. Everywhere else KWRSA_CALL is the platform's C convention.
 */
#ifndef KWRSADLL_H
#define KWRSADLL_H

#include <stdint.h>

/* The release this header belongs to, so that a host can tell at build time which one it
 * compiles against. KWRSADLL_VERSION_NUMBER is MAJOR * 1000000 + MINOR * 1000 + PATCH, for tests
 * such as #if KWRSADLL_VERSION_NUMBER >= 1003000. The DLL's version resource (FileVersion) and
 * kwrsa --version name the same version. Macros only: the DLL exports nothing for them. */
#define KWRSADLL_VERSION "1.5.1"
#define KWRSADLL_VERSION_MAJOR 1
#define KWRSADLL_VERSION_MINOR 5
#define KWRSADLL_VERSION_PATCH 1
#define KWRSADLL_VERSION_NUMBER 1005001

/* Calling convention of every export; kept apart from the export macro so that a host, the
 * library itself and a static build all see the same convention. */
#ifndef KWRSA_CALL
#  if defined(_WIN32) && !defined(_WIN64)
#    define KWRSA_CALL __stdcall
#  else
#    define KWRSA_CALL
#  endif
#endif

/* Linkage of the exports. The library is built with KWRSA_BUILDING; define KWRSA_STATIC to link
 * the objects into a program directly. On Windows the export list comes from the library's
 * .def file, which is what keeps the names undecorated. */
#ifndef KWRSA_API
#  if defined(KWRSA_STATIC)
#    define KWRSA_API
#  elif defined(_WIN32)
#    if defined(KWRSA_BUILDING)
#      define KWRSA_API
#    else
#      define KWRSA_API __declspec(dllimport)
#    endif
#  elif defined(KWRSA_BUILDING) && defined(__GNUC__)
#    define KWRSA_API __attribute__((visibility("default")))
#  else
#    define KWRSA_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * KWRSAEncode: encrypt text with an RSA private key, PKCS #1 v1.5 block type 1, into Base64.
 *
 *   private_key  zero-terminated PEM text of an RSA private key.
 *   reserved     not read; any value.
 *   text         the bytes to encrypt; read up to text_length bytes, and never past the first
 *                zero byte: bytes after it are taken as zero.
 *   text_length  0 to k - 12 bytes; a negative length or one of k - 11 or more gives -1.
 *   output       receives the Base64 text of the k-byte block, 4 * ceil(k / 3) characters
 *                (172, 344, 684 for 1024-, 2048-, 4096-bit keys), and a zero byte.
 *   output_size  the size of output; must exceed the Base64 text's length (at least 173, 345,
 *                685 bytes for those keys), or the call gives -1 and writes nothing.
 *
 * Returns 0 on success, -1 on any failure. The same key and text always give the same text.
 * Before the result is handed back it is raised to the key's public exponent with the public
 * operation that the decoders take, which must give back the block: a key whose parts do not
 * belong together (a modulus that is not the product of its primes, as in a damaged file) gives
 * -1 and writes nothing, and so does a key refused by both sides (see above).
 */
KWRSA_API int32_t KWRSA_CALL KWRSAEncode(const char *private_key, int32_t reserved,
                                         const char *text, int32_t text_length,
                                         char *output, uint32_t output_size);

/*
 * KWRSAEncode_NoPadding: raw RSA with the private key, into Base64.
 *
 * As KWRSAEncode, except that text_length may be 0 to k, and that the RSA input is always the
 * whole k-byte block: the text, then zero bytes. That block read as a big-endian number must be
 * below the modulus, or the call gives -1. A text whose first byte is below the modulus's first
 * byte always is, whatever the key's size; the modulus of a key of b bits has a first byte of at
 * least 2 to the power (b - 1) mod 8, so below 0x80 is enough for 1024, 2048, 3072 and 4096 bits
 * and below 0x40 for 2047 bits. KWRSADecode_NoPadding gives back the text followed by the zero
 * bytes.
 */
KWRSA_API int32_t KWRSA_CALL KWRSAEncode_NoPadding(const char *private_key, int32_t reserved,
                                                   const char *text, int32_t text_length,
                                                   char *output, uint32_t output_size);

/*
 * KWRSADecode: Base64 text of a PKCS #1 v1.5 block type 1 back to the bytes, with the public
 * key that matches the encoding private key.
 *
 *   public_key   zero-terminated PEM text of an RSA public key.
 *   reserved1    not read; any value.
 *   base64       zero-terminated Base64 text. Its leading run of alphabet characters is
 *                decoded: "=" padding may be present or not, and decoding ends at the first
 *                other byte (so of text broken over lines only the first line counts). A run
 *                that decodes to more than k bytes, or to no bytes at all, gives -1.
 *   reserved2    not read; any value.
 *   output       receives the decrypted bytes, at most k - 11 of them. No zero byte is added
 *                and the bytes after them keep their values: zero-fill output first to read
 *                the result as a string.
 *   output_size  the size of output; must be at least k + 2 bytes (130, 258, 514 for 1024-,
 *                2048-, 4096-bit keys), or the call gives -1 and writes nothing.
 *
 * Returns 0 on success, -1 on any failure, a wrong key or damaged text among them, and a key
 * refused by both sides (see above).
 */
KWRSA_API int32_t KWRSA_CALL KWRSADecode(const char *public_key, int32_t reserved1,
                                         const char *base64, int32_t reserved2,
                                         char *output, int32_t output_size);

/*
 * KWRSADecode_NoPadding: Base64 text of a raw RSA block back to the whole k-byte block, leading
 * zero bytes included, with the public key. Arguments and sizes as KWRSADecode; a run of fewer
 * than k bytes is taken as a block with zero bytes before it.
 *
 * Raw RSA has no padding to check, so this decoder cannot tell a wrong key or damaged text: it
 * returns 0 and bytes that are not the text. It gives -1 only for a key it cannot read, a key
 * refused by both sides (see above), a run of no bytes or of more than k, a block whose value is
 * not below the modulus, or a small output.
 */
KWRSA_API int32_t KWRSA_CALL KWRSADecode_NoPadding(const char *public_key, int32_t reserved1,
                                                   const char *base64, int32_t reserved2,
                                                   char *output, int32_t output_size);

/* Test: does nothing and returns 0; a host can call it to see that the library is loaded. */
KWRSA_API int32_t KWRSA_CALL Test(void);

/* Pointer types of the exports, for hosts that resolve them at run time. */
typedef int32_t (KWRSA_CALL *KWRSAEncode_fn)(const char *, int32_t, const char *, int32_t,
                                             char *, uint32_t);
typedef int32_t (KWRSA_CALL *KWRSADecode_fn)(const char *, int32_t, const char *, int32_t,
                                             char *, int32_t);
typedef int32_t (KWRSA_CALL *KWRSATest_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* KWRSADLL_H */
