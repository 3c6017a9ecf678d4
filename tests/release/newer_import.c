/* SPDX-License-Identifier: Apache-2.0 */
/* A DLL that imports a function of Windows 7, for the oldest-Windows check to refuse. */
#include <windows.h>

__declspec(dllexport) int try_lock(SRWLOCK *lock) { return TryAcquireSRWLockExclusive(lock); }
