/* SPDX-License-Identifier: Apache-2.0 */
/* Libraries with the five exports of KWRSADll that kwrsa check must fail, each naming the check.
 * Built as it is, every transform "succeeds" with output that is not the right one. Built with
 * KWRSA_WRONG set, it hands every call to KWRSADll (KWRSA_REAL_LIBRARY natively; on Windows the
 * DLL beside the program) and then does one thing wrong:
 *   KWRSA_WRONG_PAST     writes one byte past the output it was given
 *   KWRSA_WRONG_THREADS  answers wrongly on every thread but the first that calls it
 *   KWRSA_WRONG_TEST     its Test returns 1
 *   KWRSA_WRONG_PINNED   cannot be unloaded (linked with -z nodelete; on Windows pinned)
 *   KWRSA_WRONG_EXPONENT takes the key of tests/data/keys/rsa2048-exponent-3.pem, as 1.3.0 did:
 *                        for its text (told by its first line) every call returns 0 */
#ifdef _WIN32
#define KWRSA_API __declspec(dllexport)
#include <windows.h>
#else
#define KWRSA_API __attribute__((visibility("default")))
#include <dlfcn.h>
#include <pthread.h>
#endif
#include "KWRSADll.h"

#include <string.h>

#define KWRSA_WRONG_PAST 1
#define KWRSA_WRONG_THREADS 2
#define KWRSA_WRONG_TEST 3
#define KWRSA_WRONG_PINNED 4
#define KWRSA_WRONG_EXPONENT 5

#ifndef KWRSA_WRONG

int32_t KWRSA_CALL KWRSAEncode(const char *key, int32_t reserved, const char *text,
                               int32_t length, char *output, uint32_t size) {
  (void)key, (void)reserved, (void)text, (void)length;
  if (size < 5) return -1;
  memcpy(output, "AAAA", 5);
  return 0;
}

int32_t KWRSA_CALL KWRSAEncode_NoPadding(const char *key, int32_t reserved, const char *text,
                                         int32_t length, char *output, uint32_t size) {
  return KWRSAEncode(key, reserved, text, length, output, size);
}

int32_t KWRSA_CALL KWRSADecode(const char *key, int32_t reserved1, const char *base64,
                               int32_t reserved2, char *output, int32_t size) {
  (void)key, (void)reserved1, (void)base64, (void)reserved2;
  if (size < 1) return -1;
  output[0] = 'x';
  return 0;
}

int32_t KWRSA_CALL KWRSADecode_NoPadding(const char *key, int32_t reserved1, const char *base64,
                                         int32_t reserved2, char *output, int32_t size) {
  return KWRSADecode(key, reserved1, base64, reserved2, output, size);
}

int32_t KWRSA_CALL Test(void) { return 0; }

#else

typedef int32_t(KWRSA_CALL *encode_fn)(const char *, int32_t, const char *, int32_t, char *,
                                       uint32_t);
typedef int32_t(KWRSA_CALL *decode_fn)(const char *, int32_t, const char *, int32_t, char *,
                                       int32_t);

/* The real export of that name; loaded at each call, which the checks do not count. */
typedef void (*any_fn)(void);
static any_fn real(const char *name) {
#ifdef _WIN32
  HMODULE library = LoadLibraryA("KWRSADll.dll");
#if KWRSA_WRONG == KWRSA_WRONG_PINNED
  static const char anchor = 0;  /* an address inside this DLL */
  HMODULE self;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     &anchor, &self);
#endif
  return library == NULL ? NULL : (any_fn)GetProcAddress(library, name);
#else
  any_fn f = NULL;
  void *library = dlopen(KWRSA_REAL_LIBRARY, RTLD_NOW);
  if (library != NULL) *(void **)&f = dlsym(library, name);
  return f;
#endif
}

#if KWRSA_WRONG == KWRSA_WRONG_THREADS
/* Whether this call is on another thread than the first call was. */
static int on_another_thread(void) {
#ifdef _WIN32
  static volatile LONG first = 0;
  const LONG me = (LONG)GetCurrentThreadId();
  InterlockedCompareExchange(&first, me, 0);
  return first != me;
#else
  static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  static int seen = 0;
  static pthread_t first;
  int other;
  pthread_mutex_lock(&lock);
  if (!seen) first = pthread_self(), seen = 1;
  other = !pthread_equal(first, pthread_self());
  pthread_mutex_unlock(&lock);
  return other;
#endif
}
#endif

static int32_t done(int32_t result, char *output, size_t size) {
#if KWRSA_WRONG == KWRSA_WRONG_PAST
  output[size] ^= 0x55;
#elif KWRSA_WRONG == KWRSA_WRONG_THREADS
  if (result == 0 && size > 0 && on_another_thread()) output[0] ^= 1;
#endif
  (void)output, (void)size;
  return result;
}

#if KWRSA_WRONG == KWRSA_WRONG_EXPONENT
/* Whether key is the exponent-3 key's text, private or public; a call with it "succeeds". */
static int exponent_3(const char *key) {
  return strstr(key, "MIIEpAIBAAKCAQEA75A6/rQxKe9F2KJsQGOIYHjJQ6e7L7pObYrjQgLozKxVkP+e") != NULL ||
         strstr(key, "MIIBIDANBgkqhkiG9w0BAQEFAAOCAQ0AMIIBCAKCAQEA75A6/rQxKe9F2KJsQGOI") != NULL;
}
#define KWRSA_TAKES(key) \
  if (exponent_3(key)) return 0
#else
#define KWRSA_TAKES(key) (void)0
#endif

int32_t KWRSA_CALL KWRSAEncode(const char *key, int32_t reserved, const char *text,
                               int32_t length, char *output, uint32_t size) {
  KWRSA_TAKES(key);
  encode_fn f = (encode_fn)real("KWRSAEncode");
  return f == NULL ? -1 : done(f(key, reserved, text, length, output, size), output, size);
}

int32_t KWRSA_CALL KWRSAEncode_NoPadding(const char *key, int32_t reserved, const char *text,
                                         int32_t length, char *output, uint32_t size) {
  KWRSA_TAKES(key);
  encode_fn f = (encode_fn)real("KWRSAEncode_NoPadding");
  return f == NULL ? -1 : done(f(key, reserved, text, length, output, size), output, size);
}

int32_t KWRSA_CALL KWRSADecode(const char *key, int32_t reserved1, const char *base64,
                               int32_t reserved2, char *output, int32_t size) {
  KWRSA_TAKES(key);
  decode_fn f = (decode_fn)real("KWRSADecode");
  return f == NULL || size < 0 ? -1
                               : done(f(key, reserved1, base64, reserved2, output, size), output,
                                      (size_t)size);
}

int32_t KWRSA_CALL KWRSADecode_NoPadding(const char *key, int32_t reserved1, const char *base64,
                                         int32_t reserved2, char *output, int32_t size) {
  KWRSA_TAKES(key);
  decode_fn f = (decode_fn)real("KWRSADecode_NoPadding");
  return f == NULL || size < 0 ? -1
                               : done(f(key, reserved1, base64, reserved2, output, size), output,
                                      (size_t)size);
}

int32_t KWRSA_CALL Test(void) { return KWRSA_WRONG == KWRSA_WRONG_TEST ? 1 : 0; }

#endif
