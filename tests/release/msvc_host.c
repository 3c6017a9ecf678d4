/* SPDX-License-Identifier: Apache-2.0 */
/* A host built as an MSVC program is: compiled by clang for the MSVC target and linked by
 * lld-link against KWRSADll.lib, the bundle's MSVC-style import library, with no C runtime
 * at all. It calls the exports through their declarations in KWRSADll.h, so on 32 bits the
 * linker resolves the stdcall-decorated names (_KWRSAEncode@24) and the loader must find the
 * undecorated exports. Sends a text through encode and decode with the keys compiled in
 * (host_keys.h) and exits 0 when it comes back. */
#include "KWRSADll.h"
#include "host_keys.h"

/* The few kernel32 functions it needs, declared here: no Windows SDK is at hand. */
#define KWRSA_WINAPI __stdcall
__declspec(dllimport) void *KWRSA_WINAPI GetStdHandle(unsigned long which);
__declspec(dllimport) int KWRSA_WINAPI WriteFile(void *file, const void *data, unsigned long size,
                                                 unsigned long *written, void *overlapped);
__declspec(dllimport) void KWRSA_WINAPI ExitProcess(unsigned int code);

static char base64[1024];
static char decoded[1024];

static void say(const char *text) {
  unsigned long n = 0, written;
  while (text[n] != '\0') ++n;
  WriteFile(GetStdHandle((unsigned long)-11), text, n, &written, 0);
}

static int same(const char *a, const char *b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

void start(void) {
  static const char text[] = "linked against KWRSADll.lib";
  unsigned int i;
  if (Test() != 0 ||
      KWRSAEncode(kPrivateKey, 0, text, (int32_t)(sizeof text - 1), base64, sizeof base64) != 0) {
    say("encoding failed\n");
    ExitProcess(1);
  }
  for (i = 0; i < sizeof decoded; ++i) decoded[i] = 0;
  if (KWRSADecode(kPublicKey, 0, base64, 0, decoded, (int32_t)sizeof decoded) != 0 ||
      !same(decoded, text)) {
    say("decoding failed\n");
    ExitProcess(1);
  }
  say(decoded);
  say("\n");
  ExitProcess(0);
}
