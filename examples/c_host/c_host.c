/* SPDX-License-Identifier: Apache-2.0 */
/* A C host that loads KWRSADll at run time, as most hosts do, and sends a text through encode
 * and decode:
 *     c_host LIBRARY PRIVATE.pem PUBLIC.pem TEXT
 * LIBRARY is the path of KWRSADll.dll or KWRSADll.so. Prints the Base64 text and the decoded
 * text; exits 1 on any failure. */
#include "KWRSADll.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
typedef HMODULE library_t;
static library_t open_library(const char *path) { return LoadLibraryA(path); }
static void *find_export(library_t lib, const char *name) {
  FARPROC p = GetProcAddress(lib, name);
  void *address;
  memcpy(&address, &p, sizeof address);
  return address;
}
#else
#include <dlfcn.h>
typedef void *library_t;
static library_t open_library(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void *find_export(library_t lib, const char *name) { return dlsym(lib, name); }
#endif

/* Reads a whole file as a zero-terminated text; NULL on failure. */
static char *read_text(const char *path) {
  FILE *f = fopen(path, "rb");
  char *text = NULL;
  long size;
  if (f == NULL) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    text = (char *)calloc((size_t)size + 1, 1);
    if (text != NULL && fread(text, 1, (size_t)size, f) != (size_t)size) {
      free(text);
      text = NULL;
    }
  }
  fclose(f);
  return text;
}

int main(int argc, char **argv) {
  library_t lib;
  KWRSAEncode_fn encode;
  KWRSADecode_fn decode;
  KWRSATest_fn test;
  void *address;
  char *private_key, *public_key;
  char base64[4096];
  char decoded[4096];
  int status = 1;

  if (argc != 5) {
    fprintf(stderr, "usage: c_host LIBRARY PRIVATE.pem PUBLIC.pem TEXT\n");
    return 1;
  }
  lib = open_library(argv[1]);
  if (lib == NULL) {
    fprintf(stderr, "c_host: cannot load %s\n", argv[1]);
    return 1;
  }
  /* Exports are resolved by their undecorated names; the pointer types carry the calling
   * convention. */
  address = find_export(lib, "KWRSAEncode");
  memcpy(&encode, &address, sizeof encode);
  address = find_export(lib, "KWRSADecode");
  memcpy(&decode, &address, sizeof decode);
  address = find_export(lib, "Test");
  memcpy(&test, &address, sizeof test);
  if (encode == NULL || decode == NULL || test == NULL || test() != 0) {
    fprintf(stderr, "c_host: the library lacks its exports\n");
    return 1;
  }

  private_key = read_text(argv[2]);
  public_key = read_text(argv[3]);
  if (private_key == NULL || public_key == NULL) {
    fprintf(stderr, "c_host: cannot read the key files\n");
  } else if (encode(private_key, 0, argv[4], (int32_t)strlen(argv[4]), base64,
                    (uint32_t)sizeof base64) != 0) {
    fprintf(stderr, "c_host: encoding failed\n");
  } else {
    /* The decoder writes the bytes only: zero-fill first to read them as a string. */
    memset(decoded, 0, sizeof decoded);
    if (decode(public_key, 0, base64, 0, decoded, (int32_t)sizeof decoded) != 0) {
      fprintf(stderr, "c_host: decoding failed\n");
    } else {
      printf("%s\n%s\n", base64, decoded);
      status = strcmp(decoded, argv[4]) == 0 ? 0 : 1;
    }
  }
  free(private_key);
  free(public_key);
  return status;
}
