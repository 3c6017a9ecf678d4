#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Compares a published release bundle with a rebuild of it: first the versions of the packages
that made the release's bytes (its KWRSADll.buildinfo) with this machine's, naming each that
differs, then the files of the two bundles, byte for byte.

    compare-release.py PUBLISHED.zip [REBUILT.zip]

Exit 0: the machine has the release's versions and, with REBUILT, every file is the same.
Exit 1: a version differs (a rebuild here may then differ for that reason alone), or a file does.
"""
import platform
import sys
import zipfile
import zlib

import build_facts


def buildinfo(bundle):
    with zipfile.ZipFile(bundle) as z:
        names = [n for n in z.namelist() if n.endswith("/KWRSADll.buildinfo")]
        if not names:
            raise SystemExit(f"{bundle} holds no KWRSADll.buildinfo")
        return z.read(names[0]).decode("utf-8")


def recorded_versions(text):
    """Package to version from the Build-Tools and Bundle-Tools fields; the interpreter line."""
    packages, interpreter, in_list = {}, None, False
    for line in text.splitlines():
        if line.startswith(("Build-Tools:", "Bundle-Tools:")):
            in_list = True
            continue
        if line.startswith(" ") and in_list:
            name, _, version = line.strip().rstrip(",").partition(" (= ")
            packages[name] = version.rstrip(")")
            continue
        in_list = False
        if line.startswith("Bundle-Interpreter:"):
            interpreter = line.split(":", 1)[1].strip()
    return packages, interpreter


def bundle_files(bundle):
    with zipfile.ZipFile(bundle) as z:
        return {n.split("/", 1)[1]: z.read(n) for n in z.namelist() if "/" in n}


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    published = argv[1]
    packages, interpreter = recorded_versions(buildinfo(published))
    differ = []
    machine = build_facts.installed(packages)
    for package, version in sorted(packages.items()):
        here = machine.get(package, ("not installed",))[0]
        if here != version:
            differ.append(f"{package}: the release was built with {version}, this machine has {here}")
    here = f"Python {platform.python_version()}, zlib {zlib.ZLIB_RUNTIME_VERSION}"
    if interpreter is not None and interpreter != here:
        differ.append(f"the bundle was written by {interpreter}, this machine runs {here}")
    for line in differ:
        print(line)
    if not differ:
        print(f"this machine has the versions the release was built with ({len(packages)} "
              "packages and the bundle's interpreter)")
    status = 1 if differ else 0
    if len(argv) == 3:
        first, second = bundle_files(published), bundle_files(argv[2])
        changed = sorted(n for n in set(first) | set(second) if first.get(n) != second.get(n))
        if changed:
            print("the rebuild differs in: " + ", ".join(changed)
                  + (" (the versions above differ)" if differ else ""))
            status = 1
        else:
            print(f"the rebuild's {len(first)} files are the release's, byte for byte")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
