#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""KWRSADll.buildinfo: the versions of the Debian packages that make a Windows build's bytes,
recorded as the binaries are built, in the manner of Debian's .buildinfo files. A rebuild gives
the same bytes only with the same versions; scripts/compare-release.py compares a machine's
versions with a release's before it compares files.

    buildinfo.py record --target win32|win64 --version V --openssl-root DIR --out FILE
    buildinfo.py bundle --in FILE --out FILE --dlltool PATH
                 the record of the build, with the tools that make the bundle's own files (the
                 import library's dlltool, the zip's Python and zlib), as the bundle is made
"""
import argparse
import os
import platform
import subprocess
import sys
import zlib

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
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version}\n"] + packages,
                         capture_output=True, text=True)
    found = dict(line.split(" ", 1) for line in out.stdout.splitlines() if " " in line)
    missing = [p for p in packages if p not in found]
    if missing:
        raise SystemExit("not installed: " + ", ".join(missing))
    return found


def owner(path):
    out = subprocess.run(["dpkg-query", "-S", os.path.realpath(path)], capture_output=True,
                         text=True)
    if out.returncode != 0:
        raise SystemExit(f"{path} belongs to no Debian package")
    return out.stdout.split(":", 1)[0].split(",")[0].strip()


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


def openssl_toolchain(root):
    with open(os.path.join(root, "kwrsa-openssl.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("toolchain="):
                return dict(item.split("=", 1) for item in line.rstrip("\n")[10:].split())
    return {}


def record(a):
    built = versions(toolchain(a.target))
    text = ("Format: 1.0\n"
            "Source: KWRSADll\n"
            f"Version: {a.version}\n"
            f"Architecture: {a.target}\n"
            f"Build-Origin: {os_release()}\n"
            + field("Build-Tools", built))
    # The OpenSSL inside was built by the same toolchain: its cache entry is keyed by it.
    theirs = openssl_toolchain(a.openssl_root)
    differ = [p for p, v in theirs.items() if built.get(p, v) != v]
    if differ:
        raise SystemExit("OpenSSL's build used other versions of " + ", ".join(differ))
    return text


def bundle(a):
    with open(a.input, encoding="utf-8") as f:
        text = f.read()
    tools = versions([owner(a.dlltool)])
    text += field("Bundle-Tools", tools)
    text += (f"Bundle-Interpreter: Python {platform.python_version()}, "
             f"zlib {zlib.ZLIB_RUNTIME_VERSION}\n")
    return text


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="command", required=True)
    r = sub.add_parser("record")
    r.add_argument("--target", required=True, choices=sorted(ARCH))
    r.add_argument("--version", required=True)
    r.add_argument("--openssl-root", required=True)
    r.add_argument("--out", required=True)
    b = sub.add_parser("bundle")
    b.add_argument("--in", dest="input", required=True)
    b.add_argument("--out", required=True)
    b.add_argument("--dlltool", required=True)
    a = p.parse_args()
    text = record(a) if a.command == "record" else bundle(a)
    with open(a.out + ".tmp", "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(a.out + ".tmp", a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
