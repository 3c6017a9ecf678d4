#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""scripts/compare-release.py on small bundles made here: the machine's versions named where a
release's KWRSADll.buildinfo differs from them, and a file that differs named too."""
import os
import subprocess
import sys
import tempfile
import zipfile

script = os.path.join(sys.argv[1], "scripts", "compare-release.py")


def installed(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                          capture_output=True, text=True).stdout


def bundle(path, perl_version, dll=b"MZ"):
    info = ("Format: 1.0\nSource: KWRSADll\nVersion: 0\nArchitecture: win32\n"
            f"Build-Tools:\n dpkg (= {installed('dpkg')}),\n perl (= {perl_version})\n")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("KWRSADll-0-win32/KWRSADll.buildinfo", info)
        z.writestr("KWRSADll-0-win32/KWRSADll.dll", dll)


def package(path, dll=b"MZ"):
    """A NuGet package: its files at the top, the buildinfo among them."""
    info = ("Format: 1.0\nSource: KWRSADll\nVersion: 0\nArchitecture: nuget\n"
            f"Build-Tools:\n dpkg (= {installed('dpkg')})\n")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("KWRSADll.buildinfo", info)
        z.writestr("runtimes/win-x86/native/KWRSADll.dll", dll)


def compare(*paths):
    out = subprocess.run([sys.executable, script, *paths], capture_output=True, text=True)
    return out.returncode, out.stdout


failures = []
with tempfile.TemporaryDirectory() as work:
    same, other, changed = (os.path.join(work, n) for n in ("same.zip", "other.zip", "changed.zip"))
    bundle(same, installed("perl"))
    bundle(other, "0.0-other")
    bundle(changed, installed("perl"), dll=b"MZ changed")
    nupkg, nupkg_changed = (os.path.join(work, n) for n in ("a.nupkg", "b.nupkg"))
    package(nupkg)
    package(nupkg_changed, dll=b"MZ changed")
    cases = [
        ("the machine's versions and the same files", (same, same), 0,
         ["this machine has the versions", "byte for byte"]),
        ("a version that differs is named", (other,), 1,
         [f"perl: the release was built with 0.0-other, this machine has {installed('perl')}"]),
        ("a file that differs is named", (same, changed), 1,
         ["the rebuild differs in: KWRSADll.dll"]),
        ("a NuGet package's file that differs is named", (nupkg, nupkg_changed), 1,
         ["this machine has the versions",
          "the rebuild differs in: runtimes/win-x86/native/KWRSADll.dll"]),
        ("the same NuGet package", (nupkg, nupkg), 0, ["the rebuild's 2 files are the release's"]),
        ("a missing rebuild is named, not compared", (same, os.path.join(work, "none.zip")), 1,
         [f"{os.path.join(work, 'none.zip')} is missing: there is nothing to compare"]),
        ("a missing release is named", (os.path.join(work, "none.zip"),), 1,
         [f"{os.path.join(work, 'none.zip')} is missing"]),
        ("--help prints the usage", ("--help",), 0, ["compare-release.py PUBLISHED.zip"]),
    ]
    for what, paths, want_rc, want_lines in cases:
        rc, out = compare(*paths)
        if rc != want_rc or any(line not in out for line in want_lines):
            failures.append(f"{what}: exit {rc}, said {out!r}")
        else:
            print(f"ok: {what}")
for f in failures:
    print(f"FAILED: {f}")
sys.exit(1 if failures else 0)
