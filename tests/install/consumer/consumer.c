/* SPDX-License-Identifier: Apache-2.0 */
/* A program built against an installed KWRSADll, linked at build time as a C or C++ program
 * on Linux links it: consumer PRIVATE.pem PUBLIC.pem. Exits 0 when a text comes back. */
#include <KWRSADll.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char *read_text(const char *path) {
  static char text[16384];
  FILE *f = fopen(path, "rb");
  size_t n;
  if (f == NULL) return NULL;
  n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = '\0';
  return text;
}

int main(int argc, char **argv) {
  char private_key[16384], base64[4096], decoded[4096];
  const char *public_key;
  const char *text = "installed and linked";
  if (argc != 3 || Test() != 0 || read_text(argv[1]) == NULL) return 1;
  strcpy(private_key, read_text(argv[1]));
  if (KWRSAEncode(private_key, 0, text, (int32_t)strlen(text), base64, sizeof base64) != 0)
    return 1;
  public_key = read_text(argv[2]);
  memset(decoded, 0, sizeof decoded);
  if (public_key == NULL ||
      KWRSADecode(public_key, 0, base64, 0, decoded, (int32_t)sizeof decoded) != 0)
    return 1;
  printf("%s\n", decoded);
  return strcmp(decoded, text) == 0 ? 0 : 1;
}
