/* SPDX-License-Identifier: Apache-2.0 */
/* A library with the five exports of KWRSADll that answers wrongly: every transform "succeeds"
 * with output that is not the right one. kwrsa check must fail against it, naming the checks. */
#ifdef _WIN32
#define KWRSA_API __declspec(dllexport)
#else
#define KWRSA_API __attribute__((visibility("default")))
#endif
#include "KWRSADll.h"

#include <string.h>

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
