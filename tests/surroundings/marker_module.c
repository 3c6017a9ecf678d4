/* SPDX-License-Identifier: Apache-2.0 */
/* A Windows DLL that leaves a marker file beside itself, named after it with ".loaded" added,
 * the moment it is loaded into a process. The tests name it in a hostile OpenSSL configuration, as
 * an engine and as a provider: the marker shows that something loaded it. It is no engine and
 * no provider, and exports nothing of either. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static void leave_marker(const char *module_path) {
  char marker[4096];
  FILE *f;
  if (strlen(module_path) + sizeof ".loaded" > sizeof marker) return;
  strcpy(marker, module_path);
  strcat(marker, ".loaded");
  f = fopen(marker, "w");
  if (f != NULL) {
    fputs("loaded\n", f);
    fclose(f);
  }
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  char path[MAX_PATH];
  DWORD n;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    n = GetModuleFileNameA(self, path, sizeof path);
    if (n > 0 && n < sizeof path) leave_marker(path);
  }
  return TRUE;
}
