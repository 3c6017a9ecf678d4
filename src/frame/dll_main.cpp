// The Windows entry point. It builds nothing at load and tears nothing down at unload. OpenSSL
// is linked into the DLL, so no libcrypto DLL of its own would release OpenSSL's per-thread
// state when a host thread ends: that is done here on thread detach.
#include <windows.h>

#include <openssl/crypto.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_THREAD_DETACH) OPENSSL_thread_stop();
  return TRUE;
}
