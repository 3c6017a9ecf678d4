// SPDX-License-Identifier: Apache-2.0
// The Windows entry point. It builds nothing at load. Everything it does is there because
// OpenSSL is linked into the DLL rather than living in a libcrypto DLL of its own:
// - a host thread ends: OpenSSL's per-thread state of that thread is released, which no
//   libcrypto DLL would do for it here;
// - the host frees the DLL (reserved is null): OpenSSL's global state is released, so that an
//   unload leaves nothing behind (OpenSSL is built not to pin the module, so the unload is real);
// - the process ends (reserved is not null): nothing. The other threads have been stopped
//   wherever they were, perhaps inside a call, and the process's memory goes with it; freeing
//   OpenSSL's state now could only fault, as Windows' guidance for DllMain warns.
#include <windows.h>

#include <openssl/crypto.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_THREAD_DETACH:
      OPENSSL_thread_stop();
      break;
    case DLL_PROCESS_DETACH:
      if (reserved == nullptr) OPENSSL_cleanup();
      break;
    default:
      break;
  }
  return TRUE;
}
