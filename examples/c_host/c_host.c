/* SPDX-License-Identifier: Apache-2.0 */
/* A C host that loads KWRSADll at run time, as most hosts do:
 *     c_host LIBRARY PRIVATE.pem PUBLIC.pem TEXT
 * LIBRARY is the path of KWRSADll.dll or KWRSADll.so. Encodes TEXT with the private key and
 * decodes it with the public key, padded and unpadded, shows -1 and an untouched output for an
 * output one byte too small, and calls Test. Prints what it did; exits 1 on any difference. */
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

/* What the COFF header of a PE file says: the Windows it is built for (its Machine field), and
 * whether it is a DLL (IMAGE_FILE_DLL among its Characteristics) or a program. Returns the
 * Windows, or NULL if the file has no PE header. */
static const char *pe_machine(const char *path, int *dll) {
  unsigned char dos[64], pe[24]; /* the signature "PE\0\0", then the 20-byte COFF header */
  const char *machine = NULL;
  long offset;
  FILE *f = fopen(path, "rb");
  if (f == NULL) return NULL;
  if (fread(dos, 1, sizeof dos, f) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z') {
    offset = (long)(dos[60] | dos[61] << 8 | dos[62] << 16 | (unsigned long)dos[63] << 24);
    if (fseek(f, offset, SEEK_SET) == 0 && fread(pe, 1, sizeof pe, f) == sizeof pe &&
        memcmp(pe, "PE\0\0", 4) == 0) {
      switch (pe[4] | pe[5] << 8) {
        case 0x014C: machine = "32-bit Windows (x86)"; break;
        case 0x8664: machine = "64-bit Windows (x86-64)"; break;
        case 0xAA64: machine = "64-bit Windows on ARM (ARM64)"; break;
        default: machine = "another processor"; break;
      }
      *dll = ((pe[22] | pe[23] << 8) & IMAGE_FILE_DLL) != 0;
    }
  }
  fclose(f);
  return machine;
}

/* Why LoadLibrary failed: the commonest causes by name, the others in the system's words. */
static void explain_load_failure(const char *path) {
  const DWORD code = GetLastError();
  const DWORD attributes = GetFileAttributesA(path);
  const char *self = sizeof(void *) == 8 ? "64-bit Windows (x86-64)" : "32-bit Windows (x86)";
  const char *machine = NULL;
  int dll = 0;
  char *text = NULL;
  fprintf(stderr, "c_host: cannot load %s: LoadLibrary failed with error %lu: ", path,
          (unsigned long)code);
  if (code == ERROR_BAD_EXE_FORMAT) machine = pe_machine(path, &dll);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    /* by its attributes, whatever the code (Wine: 5, or 126 for a path in Unix form) */
    fprintf(stderr, "it is a folder, not a DLL\n");
  } else if (code == ERROR_BAD_EXE_FORMAT && machine == NULL) {
    fprintf(stderr, "the file is not a Windows DLL (it has no PE header)\n");
  } else if (code == ERROR_BAD_EXE_FORMAT && !dll) {
    fprintf(stderr, "the file is a program for %s, not a DLL\n", machine);
  } else if (code == ERROR_BAD_EXE_FORMAT && strcmp(machine, self) != 0) {
    fprintf(stderr, "the file is a DLL for %s, and this program is for %s: use the DLL of the "
            "program's bitness\n", machine, self);
  } else if (code == ERROR_MOD_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES) {
    fprintf(stderr, "the file is there, so a DLL that it needs was not found\n");
  } else if (code == ERROR_MOD_NOT_FOUND && strpbrk(path, "\\/:") != NULL) {
    fprintf(stderr, "there is no such file\n");
  } else if (code == ERROR_MOD_NOT_FOUND) {
    fprintf(stderr, "no such DLL in the folders Windows searches, or a DLL that it needs is "
            "missing\n");
  } else if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                FORMAT_MESSAGE_IGNORE_INSERTS,
                            NULL, code, 0, (char *)&text, 0, NULL) > 0) {
    fprintf(stderr, "%s", text); /* the system's text ends with its line break */
    LocalFree(text);
  } else {
    fprintf(stderr, "the system has no message for it\n");
  }
}
#else
#include <dlfcn.h>
typedef void *library_t;
static library_t open_library(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void *find_export(library_t lib, const char *name) { return dlsym(lib, name); }
static void explain_load_failure(const char *path) {
  fprintf(stderr, "c_host: cannot load %s: %s\n", path, dlerror());
}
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

static int failures = 0;

static void check(int ok, const char *what, const char *detail) {
  printf("%s%s%s\n", ok ? "ok: " : "FAILED: ", what, detail);
  if (!ok) ++failures;
}

static int all_are(const char *buffer, size_t size, char value) {
  size_t i;
  for (i = 0; i < size; ++i)
    if (buffer[i] != value) return 0;
  return 1;
}

int main(int argc, char **argv) {
  library_t lib;
  KWRSAEncode_fn encode, encode_raw;
  KWRSADecode_fn decode, decode_raw;
  KWRSATest_fn test;
  void *address;
  char *private_key, *public_key;
  static char base64[4096], raw[4096], decoded[4096], block[4096], small[4096];
  const char *text;
  size_t n, length, k, i;
  int zeros;

  if (argc != 5) {
    fprintf(stderr, "usage: c_host LIBRARY PRIVATE.pem PUBLIC.pem TEXT\n");
    return 1;
  }
  lib = open_library(argv[1]);
  if (lib == NULL) {
    explain_load_failure(argv[1]);
    return 1;
  }
  /* Exports are resolved by their undecorated names; the pointer types of KWRSADll.h carry
   * the calling convention. */
  address = find_export(lib, "KWRSAEncode");
  memcpy(&encode, &address, sizeof encode);
  address = find_export(lib, "KWRSAEncode_NoPadding");
  memcpy(&encode_raw, &address, sizeof encode_raw);
  address = find_export(lib, "KWRSADecode");
  memcpy(&decode, &address, sizeof decode);
  address = find_export(lib, "KWRSADecode_NoPadding");
  memcpy(&decode_raw, &address, sizeof decode_raw);
  address = find_export(lib, "Test");
  memcpy(&test, &address, sizeof test);
  if (encode == NULL || encode_raw == NULL || decode == NULL || decode_raw == NULL ||
      test == NULL) {
    fprintf(stderr, "c_host: the library lacks its exports\n");
    return 1;
  }
  private_key = read_text(argv[2]);
  public_key = read_text(argv[3]);
  if (private_key == NULL || public_key == NULL) {
    fprintf(stderr, "c_host: cannot read the key files\n");
    return 1;
  }
  text = argv[4];
  n = strlen(text);

  check(test() == 0, "Test returns 0", "");

  check(encode(private_key, 0, text, (int32_t)n, base64, (uint32_t)sizeof base64) == 0,
        "KWRSAEncode: ", base64);
  /* The key size k in bytes, from the Base64 text of one k-byte block. */
  length = strlen(base64);
  k = length * 3 / 4;
  for (i = length; i > 0 && base64[i - 1] == '='; --i) --k;

  /* The decoder writes the bytes only: zero-fill first to read them as a string. */
  memset(decoded, 0, sizeof decoded);
  check(decode(public_key, 0, base64, 0, decoded, (int32_t)(k + 2)) == 0 &&
            strcmp(decoded, text) == 0,
        "KWRSADecode: ", decoded);

  check(encode_raw(private_key, 0, text, (int32_t)n, raw, (uint32_t)sizeof raw) == 0,
        "KWRSAEncode_NoPadding: ", raw);
  memset(block, 0, sizeof block);
  zeros = decode_raw(public_key, 0, raw, 0, block, (int32_t)(k + 2)) == 0 &&
          memcmp(block, text, n) == 0;
  for (i = n; i < k; ++i) zeros = zeros && block[i] == 0;
  check(zeros, "KWRSADecode_NoPadding: the text, then zero bytes to the block's end", "");

  memset(small, 0xA5, sizeof small); /* no room for the terminating zero */
  check(encode(private_key, 0, text, (int32_t)n, small, (uint32_t)length) == -1 &&
            all_are(small, sizeof small, (char)0xA5),
        "KWRSAEncode, output one byte too small: -1, untouched", "");
  check(decode(public_key, 0, base64, 0, small, (int32_t)(k + 1)) == -1 &&
            all_are(small, sizeof small, (char)0xA5),
        "KWRSADecode, output one byte too small: -1, untouched", "");

  printf("C host: %s\n", failures == 0 ? "all calls as expected" : "some calls failed");
  printf("%s\n", decoded);
  free(private_key);
  free(public_key);
  return failures == 0 ? 0 : 1;
}
