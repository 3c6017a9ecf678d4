#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A Windows binary of the release (KWRSADll.dll, kwrsa.exe) against the oldest Windows it claims,
Windows Vista (6.0): its PE headers' operating-system and subsystem versions say 6.0, and every
function it imports is one that Windows Vista has.

    check_imports.py OBJDUMP BINARY

Each system function is listed with the Windows version that Microsoft's documentation gives as
its minimum supported client ("XP": Windows XP, or the earlier version the page gives). The C
functions of msvcrt.dll, the system's C runtime, have no documented Windows version: they are
the ones imported when this table was made, and a new one fails until it is added here.
"""
import re
import subprocess
import sys

OLDEST = (6, 0)  # Windows Vista
VERSIONS = {"XP": (5, 1), "XP x64": (5, 2), "Vista": (6, 0), "7": (6, 1), "8": (6, 2)}

SYSTEM = {
    "ADVAPI32.dll": {
        "XP": "ConvertSidToStringSidA ConvertStringSecurityDescriptorToSecurityDescriptorA "
              "CryptAcquireContextA CryptAcquireContextW CryptGenRandom CryptReleaseContext "
              "GetTokenInformation OpenProcessToken SystemFunction036",
    },
    "VERSION.dll": {
        "XP": "GetFileVersionInfoA GetFileVersionInfoSizeA VerQueryValueA "
              "GetFileVersionInfoSizeW GetFileVersionInfoW VerQueryValueW",
    },
    "KERNEL32.dll": {
        "Vista": "AcquireSRWLockExclusive AcquireSRWLockShared GetTickCount64 "
                 "InitializeConditionVariable InitializeSRWLock ReleaseSRWLockExclusive "
                 "ReleaseSRWLockShared SleepConditionVariableCS WakeAllConditionVariable "
                 "WakeConditionVariable",
        # Newer than Vista: imported by nothing of the release, named so that the check tells them.
        "7": "TryAcquireSRWLockExclusive TryAcquireSRWLockShared",
        "8": "GetSystemTimePreciseAsFileTime",
        "XP": "AddVectoredExceptionHandler CloseHandle CreateEventA CreateFileA CreateSemaphoreA "
              "DeleteCriticalSection DuplicateHandle EnterCriticalSection FindClose "
              "FindFirstFileW FindNextFileW FormatMessageA FreeLibrary GetACP GetCurrentProcess "
              "GetCurrentProcessId GetCurrentThread GetCurrentThreadId GetEnvironmentVariableW "
              "GetExitCodeThread GetFileAttributesA GetFileInformationByHandle GetFileType "
              "GetFullPathNameA GetHandleInformation GetLastError GetModuleFileNameA "
              "GetModuleFileNameW GetModuleHandleA GetModuleHandleW GetProcAddress "
              "GetProcessAffinityMask GetStartupInfoA GetStdHandle GetSystemInfo GetSystemTime "
              "GetSystemTimeAsFileTime GetThreadContext GetThreadPriority GetTickCount "
              "InitializeCriticalSection IsDBCSLeadByteEx IsDebuggerPresent LeaveCriticalSection "
              "LoadLibraryA LoadLibraryW LocalFree MoveFileExA MultiByteToWideChar OpenProcess "
              "OutputDebugStringA QueryPerformanceCounter RaiseException ReleaseSemaphore "
              "RemoveVectoredExceptionHandler ResetEvent ResumeThread RtlAddFunctionTable "
              "RtlCaptureContext RtlLookupFunctionEntry RtlUnwindEx RtlVirtualUnwind SetEvent "
              "SetLastError SetProcessAffinityMask SetThreadContext SetThreadPriority "
              "SetUnhandledExceptionFilter Sleep SuspendThread SystemTimeToFileTime "
              "TerminateProcess TlsAlloc TlsFree TlsGetValue TlsSetValue TryEnterCriticalSection "
              "UnhandledExceptionFilter VirtualAlloc VirtualFree VirtualLock VirtualProtect "
              "VirtualQuery WaitForMultipleObjects WaitForSingleObject WideCharToMultiByte "
              "WriteFile "
              # kwrsa.exe's arguments and file names in UTF-16 (wmain).
              "CreateFileW GetFileAttributesW GetFullPathNameW GetStartupInfoW MoveFileExW",
        # The 64-bit exception handler of C code, which every x64 KERNEL32 forwards to NTDLL.
        "XP x64": "__C_specific_handler",
    },
}
C_RUNTIME = set("""
__getmainargs __initenv __p__acmdln __p__commode __p__fmode __set_app_type _acmdln _cexit
_commode _fdopen _filelengthi64 _fmode _fstat64 _isatty _lseeki64 _open_osfhandle _read _setjmp
_setjmp3 _ultoa exit fgetpos fputs fsetpos getwc iswctype longjmp printf putc putwc remove rename
setvbuf strcoll strftime strxfrm towlower towupper ungetwc wcscoll wcsftime wcsxfrm
___lc_codepage_func ___mb_cur_max_func __C_specific_handler __iob_func __mb_cur_max
__setusermatherr _amsg_exit _beginthreadex _close
_endthreadex _errno _exit _fileno _get_osfhandle _gmtime64 _initterm _iob _lock _onexit _open
_setmode _stat _stat64 _strdup _time64 _unlock _vsnprintf _vsnwprintf _wfopen _write abort atoi calloc fclose feof ferror
fflush fgets fopen fprintf fputc fread free fseek ftell fwrite getc getenv gmtime islower isspace
isupper isxdigit localeconv malloc memchr memcmp memcpy memmove memset qsort raise realloc
setlocale signal strchr strcmp strcpy strcspn strerror strlen strncmp strncpy strpbrk strrchr
strspn strstr strtol strtoul time tolower ungetc vfprintf wcscpy wcslen
__p__wcmdln __wgetmainargs __winitenv _wcmdln _wremove _wstat _wstat64
""".split())


def known():
    table = {}
    for dll, by_version in SYSTEM.items():
        for version, names in by_version.items():
            for name in names.split():
                table[(dll.lower(), name)] = version
    return table


def read(objdump, dll):
    out = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    header = {k: int(v) for k, v in re.findall(
        r"^(Major\w+Version|Minor\w+Version)\s+(\d+)$", out, re.M)}
    imports, current = [], None
    for line in out.splitlines():
        m = re.match(r"\s+DLL Name: (\S+)", line)
        if m:
            current = m.group(1)
            continue
        m = re.match(r"\s+[0-9a-f]+\s+[0-9]+\s+(\S+)$", line)
        if current and m:
            imports.append((current, m.group(1)))
        elif line and not line[0].isspace():  # the next table of the dump
            current = None
    return header, imports


def main(objdump, dll):
    header, imports = read(objdump, dll)
    problems = []
    for field in ("OSystem", "Subsystem"):
        got = (header.get(f"Major{field}Version"), header.get(f"Minor{field}Version"))
        if got != OLDEST:
            problems.append(f"its PE header's {field} version is {got[0]}.{got[1]}, not 6.0")
    table = known()
    for library, name in imports:
        if library.lower() == "msvcrt.dll":
            if name not in C_RUNTIME:
                problems.append(f"it imports {name} from msvcrt.dll, which the table lacks")
            continue
        version = table.get((library.lower(), name))
        if version is None:
            problems.append(f"it imports {library} {name}, which the table lacks")
        elif VERSIONS[version] > OLDEST:
            problems.append(f"it imports {library} {name}, new in Windows {version}")
    if not imports:
        problems.append("no imports were read")
    if problems:
        print("; ".join(problems))
        return 1
    print(f"runs on Windows Vista or later: PE header 6.0, {len(imports)} imported functions, "
          "none newer")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
