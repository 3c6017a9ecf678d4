#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Compares a published release bundle with a rebuild of it: first the versions of the packages
that made the release's bytes (its KWRSADll.buildinfo) with this machine's, naming each that
differs, then the files of the two bundles, byte for byte.

    compare-release.py PUBLISHED.zip [REBUILT.zip]
    compare-release.py PUBLISHED.nupkg [REBUILT.nupkg]   the NuGet package, the same way

Exit 0: the machine has the release's versions and, with REBUILT, every file is the same.
Exit 1: a version differs (a rebuild here may then differ for that reason alone), a file does,
or a bundle is missing or no zip.
"""
import os
import sys
import zipfile

import build_facts


def buildinfo(bundle):
    with zipfile.ZipFile(bundle) as z:
        names = [n for n in z.namelist()
                 if n == "KWRSADll.buildinfo" or n.endswith("/KWRSADll.buildinfo")]
        if not names:
            raise SystemExit(f"{bundle} holds no KWRSADll.buildinfo")
        return z.read(names[0]).decode("utf-8")


def recorded_versions(text):
    """Package to version from the Build-Tools and Bundle-Tools fields."""
    packages, in_list = {}, False
    for line in text.splitlines():
        if line.startswith(("Build-Tools:", "Bundle-Tools:")):
            in_list = True
            continue
        if line.startswith(" ") and in_list:
            name, _, version = line.strip().rstrip(",").partition(" (= ")
            packages[name] = version.rstrip(")")
            continue
        in_list = False
    return packages


def unreadable(bundle):
    """Why bundle cannot be compared, or None."""
    if not os.path.isfile(bundle):
        return f"{bundle} is missing: there is nothing to compare"
    if not zipfile.is_zipfile(bundle):
        return f"{bundle} is not a zip file"
    return None


def bundle_files(bundle):
    """Each file by its name within the bundle's folder; in a NuGet package, which has none, by
    its name in the package."""
    with zipfile.ZipFile(bundle) as z:
        if bundle.endswith(".nupkg"):
            return {n: z.read(n) for n in z.namelist() if not n.endswith("/")}
        return {n.split("/", 1)[1]: z.read(n) for n in z.namelist() if "/" in n}


def main(argv):
    if len(argv) == 2 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) not in (2, 3) or any(a.startswith("-") for a in argv[1:]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    published = argv[1]
    problems = [p for p in map(unreadable, argv[1:]) if p is not None]
    if problems:
        print("\n".join(problems))
        return 1
    packages = recorded_versions(buildinfo(published))
    differ = []
    machine = build_facts.installed(packages)
    for package, version in sorted(packages.items()):
        here = machine.get(package, ("not installed",))[0]
        if here != version:
            differ.append(f"{package}: the release was built with {version}, this machine has {here}")
    for line in differ:
        print(line)
    if not differ:
        print(f"this machine has the versions the release was built with ({len(packages)} "
              "packages)")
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
