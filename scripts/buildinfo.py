#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""KWRSADll.buildinfo: the versions of the Debian packages that make a Windows build's bytes,
recorded as the binaries are built, in the manner of Debian's .buildinfo files. A rebuild gives
the same bytes only with the same versions; scripts/compare-release.py compares a machine's
versions with a release's before it compares files.

    buildinfo.py --target win32|win64 --version V --commit HASH|none|unread
                 --openssl-root DIR --out FILE

It names the commit the binaries were built from ("none": the source tree was outside git;
"unread": git did not read its checkout).
scripts/make-nuget.py writes the NuGet package's record with nuget_text().
scripts/make-bundle.py adds to the record, with bundle_text(), the packages of the tools that
make the bundle's own files (the import library's dlltool, the Python and zlib that write the
zip) as it makes them. Both run with Debian's own python3 (/usr/bin/python3), which the build
names explicitly, whatever else is on PATH, and refuse any other.
"""
import argparse
import os
import shutil
import subprocess
import sys
import zlib  # noqa: F401  (its libz is one of the bundle's tools)

import build_facts

ARCH = {"win32": "i686", "win64": "x86-64"}


def toolchain(target):
    """The packages whose programs and files make the DLL and kwrsa.exe: the compilers (and the
    GCC runtime libraries they link), binutils, the MinGW-w64 headers and runtime, and perl,
    which writes OpenSSL's assembly. OpenSSL's cached build is keyed by the same versions."""
    a = ARCH[target]
    return [f"gcc-mingw-w64-{a}-posix", f"g++-mingw-w64-{a}-posix",
            f"gcc-mingw-w64-{a}-posix-runtime", "gcc-mingw-w64-base", f"binutils-mingw-w64-{a}",
            f"mingw-w64-{a}-dev", "mingw-w64-common", "perl"]


def versions(packages):
    found = build_facts.installed(packages)
    missing = [p for p in packages if p not in found]
    if missing:
        raise SystemExit("not installed: " + ", ".join(missing))
    return {p: version for p, (version, _) in found.items()}


def field(name, found):
    return f"{name}:\n" + ",\n".join(f" {p} (= {v})" for p, v in sorted(found.items())) + "\n"


def os_release():
    info = {}
    with open("/etc/os-release", encoding="utf-8") as f:
        for line in f:
            if "=" in line:
                key, value = line.rstrip("\n").split("=", 1)
                info[key] = value.strip('"')
    return info.get("PRETTY_NAME", "unknown")


def interpreter_packages():
    """The Debian packages of the Python that runs this and of the zlib it has loaded (its zlib
    module deflates the zip with it); an interpreter of no package is refused."""
    paths = [sys.executable]
    with open("/proc/self/maps", encoding="utf-8") as f:
        paths += sorted({line.split()[-1] for line in f if "/libz.so" in line})
    packages = []
    for path in paths:
        package = build_facts.package_of(path)
        if package is None:
            raise SystemExit(f"{path} belongs to no Debian package: run the release's tools with "
                             "Debian's /usr/bin/python3")
        packages.append(package)
    return packages


def commit_line(commit):
    if commit == "none":
        return "Source-Commit: none (the source tree was outside git)\n"
    if commit == "unread":
        return "Source-Commit: none (git did not read the source tree's checkout)\n"
    return f"Source-Commit: {commit}\n"


def record(a):
    interpreter_packages()  # Debian's Python alone records the build
    built = versions(toolchain(a.target))
    text = ("Format: 1.0\n"
            "Source: KWRSADll\n"
            f"Version: {a.version}\n"
            + commit_line(a.commit) +
            f"Architecture: {a.target}\n"
            f"Build-Origin: {os_release()}\n"
            + field("Build-Tools", built))
    # The OpenSSL inside was built by the same toolchain: its cache entry is keyed by it.
    recorded = build_facts.openssl_record(a.openssl_root).get("toolchain", "")
    theirs = dict(item.split("=", 1) for item in recorded.split())
    differ = [p for p, v in theirs.items() if built.get(p, v) != v]
    if differ:
        raise SystemExit("OpenSSL's build used other versions of " + ", ".join(differ))
    return text


def uncommitted(source):
    """Whether the git checkout at source holds changes that are not committed (tracked files
    changed, or files that git neither tracks nor ignores)."""
    out = subprocess.run(["git", "-C", source, "status", "--porcelain"], capture_output=True,
                         text=True)
    return out.returncode == 0 and out.stdout.strip() != ""


def bundle_text(record_text, dlltool, source):
    """The build's record, with the tools that make the bundle's own files, as they are made. A
    bundle made from a tree with uncommitted changes says so beside its commit."""
    package = build_facts.package_of(dlltool)
    if package is None:
        raise SystemExit(f"{dlltool} belongs to no Debian package")
    if uncommitted(source):
        record_text = "".join(
            line.rstrip("\n") + ", with uncommitted changes (these files are not that commit's)\n"
            if line.startswith("Source-Commit: ") and "none" not in line else line
            for line in record_text.splitlines(keepends=True))
    return record_text + field("Bundle-Tools", versions([package] + interpreter_packages()))


def native_toolchain(cxx, openssl_include):
    """The Debian packages whose programs and files make the Linux library: the compiler and its
    parts (cc1plus, collect2, libgcc, libstdc++), the linker, the C library's headers and the
    OpenSSL headers and link library, each found by a file of it."""
    def asked(flag):
        return subprocess.run([cxx, flag], check=True, capture_output=True,
                              text=True).stdout.strip()
    linker = subprocess.run([cxx, "-print-prog-name=ld"], check=True, capture_output=True,
                            text=True).stdout.strip()
    paths = [cxx, asked("-print-prog-name=cc1plus"), asked("-print-prog-name=collect2"),
             asked("-print-libgcc-file-name"), asked("-print-file-name=libstdc++.so"),
             shutil.which(linker) or linker, "/usr/include/stdio.h",
             os.path.join(openssl_include, "openssl", "opensslv.h")]
    packages = []
    for path in paths:
        package = build_facts.package_of(path)
        if package is None:
            raise SystemExit(f"{path} belongs to no Debian package")
        packages.append(package)
    return versions(sorted(set(packages)))


def nuget_text(version, source, linux_build, cxx, openssl_include, dotnet, reference_list,
               bundles, hashes):
    """KWRSADll.buildinfo of the NuGet package: the commit (as the bundles name it), the Debian
    packages that made the Linux library and the package's files (the Python and zlib that write
    the zip), the .NET SDK and the reference packages that compiled the managed assembly, and
    the bundles that the Windows DLLs come from, whose own buildinfo lists the tools that made
    them."""
    del linux_build  # the compiler and the headers that it named are what is recorded
    commit = next(line for line in bundles["win-x86"][1].splitlines()
                  if line.startswith("Source-Commit: "))
    # The managed assembly and the Linux library are built after the bundles: a change made
    # since then is told as the bundles tell theirs.
    mark = ", with uncommitted changes (these files are not that commit's)"
    if uncommitted(source) and "none" not in commit and mark not in commit:
        commit += mark
    sdk = subprocess.run([dotnet, "--version"], check=True, capture_output=True,
                         text=True).stdout.strip()
    references = []
    with open(reference_list, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, package_version, sha512 = line.split()
                references.append(f" {name} (= {package_version}, SHA-512 {sha512})")
    windows = [f" {path} (SHA-256 {hashes[path]}) from {bundles[rid][0]}"
               for rid, path in (("win-x86", "runtimes/win-x86/native/KWRSADll.dll"),
                                 ("win-x64", "runtimes/win-x64/native/KWRSADll.dll"))]
    linux = "runtimes/linux-x64/native/libKWRSADll.so"
    return ("Format: 1.0\n"
            "Source: KWRSADll\n"
            f"Version: {version}\n"
            + commit + "\n" +
            "Architecture: nuget (win-x86, win-x64, linux-x64)\n"
            f"Build-Origin: {os_release()}\n"
            + field("Build-Tools", native_toolchain(cxx, openssl_include))
            + field("Bundle-Tools", versions(interpreter_packages()))
            + f"DotNet-SDK: {sdk}\n"
            + "Reference-Packages:\n" + ",\n".join(references) + "\n"
            + "Windows-Libraries:\n" + ",\n".join(windows) + "\n"
            + f"Linux-Library: {linux} (SHA-256 {hashes[linux]})\n")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--target", required=True, choices=sorted(ARCH))
    p.add_argument("--version", required=True)
    p.add_argument("--commit", required=True)
    p.add_argument("--openssl-root", required=True)
    p.add_argument("--out", required=True)
    a = p.parse_args()
    text = record(a)
    with open(a.out + ".tmp", "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(a.out + ".tmp", a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
