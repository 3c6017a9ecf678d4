#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""What a Windows binary holds, read from its GNU ld link map as it is linked: each runtime part
(OpenSSL, the MinGW-w64 C runtime, winpthreads, libgcc, libssp, libstdc++), the archives and
objects of it that went in, and the Debian package that provides them with its version at that
moment. The SBOM and the notices of a release are made from this record; the release check
reads the map again and compares.

    linked_parts.py record --map FILE.map --binary NAME --openssl-root DIR --out FILE.parts.json
    linked_parts.py check --sbom FILE.cdx.json --openssl-root DIR MAP=BINARY...

Inputs of the project's own build (relative paths, or paths under the build tree) are the
project's code. Any other input that no part claims fails: a new runtime part cannot go
unlisted.
"""
import argparse
import json
import os
import re
import sys

import build_facts

# Each part: the file names that belong to it, and what the SBOM and notices say of it. The
# MinGW-w64 runtime is every file of the mingw-w64 -dev package but winpthreads' (the C runtime's
# start-up code, its static helpers and the import libraries of the system DLLs).
PARTS = {
    "openssl": {"files": {"libcrypto.a", "libssl.a"}},
    "winpthreads": {"files": {"libwinpthread.a", "libpthread.a"},
                    "package": re.compile(r"^mingw-w64-[a-z0-9-]+-dev$")},
    "mingw-w64-crt": {"files": None, "package": re.compile(r"^mingw-w64-[a-z0-9-]+-dev$")},
    "libgcc": {"files": {"libgcc.a", "libgcc_eh.a", "crtbegin.o", "crtend.o", "crtfastmath.o"}},
    "libssp": {"files": {"libssp.a", "libssp_nonshared.a"}},
    "libstdc++": {"files": {"libstdc++.a", "libsupc++.a"}},
}


def inputs(map_text):
    """The archives whose members were linked in, and the object files loaded, as paths."""
    used = set()
    in_archives = False
    for line in map_text.splitlines():
        if line.startswith("Archive member included"):
            in_archives = True
            continue
        if in_archives and (line.startswith("Discarded input sections") or
                            line.startswith("Memory Configuration") or
                            line.startswith("Allocating common symbols")):
            in_archives = False
        if in_archives:
            m = re.match(r"^(\S+\.a)\([^)]*\)", line)
            if m:
                used.add(os.path.normpath(m.group(1)))
        m = re.match(r"^LOAD (.*\.(?:o|obj))$", line)
        if m:
            used.add(os.path.normpath(m.group(1)))
    return sorted(used)


def part_of(path, package):
    """The runtime part that a file of the machine, from package, belongs to, or None. OpenSSL is
    claimed only from its own build (record), never from the machine."""
    name = os.path.basename(path)
    for part, rule in PARTS.items():
        if part == "openssl":
            continue
        if rule["files"] is not None and name not in rule["files"]:
            continue
        if "package" in rule and (package is None or not rule["package"].match(package)):
            continue
        return part
    return None


def record(map_path, binary, openssl_root):
    with open(map_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    build = os.path.realpath(os.path.dirname(os.path.dirname(map_path)))
    openssl_root = os.path.realpath(openssl_root)
    parts, unknown = {}, []
    for path in inputs(text):
        real = os.path.realpath(path) if os.path.isabs(path) else None
        if real is None or real.startswith(build + os.sep):
            continue  # the project's own code
        if real.startswith(openssl_root + os.sep):
            part, package = "openssl", None
            if os.path.basename(real) not in PARTS["openssl"]["files"]:
                part = None
        else:
            package = build_facts.package_of(path)
            part = part_of(path, package)
        if part is None:
            unknown.append(path)
            continue
        entry = parts.setdefault(part, {"part": part, "files": set()})
        entry["files"].add(os.path.basename(path))
        if part == "openssl":
            facts = build_facts.openssl_record(openssl_root)
            entry["package"] = "openssl"
            entry["version"] = facts.get("package", facts.get("version", ""))
            entry["arch"] = "source"
        else:
            if entry.get("package", package) != package:
                unknown.append(f"{path} (from {package}, where {part} came from {entry['package']})")
                continue
            entry["package"] = package
            entry["version"], entry["arch"] = build_facts.installed([package])[package]
    if unknown:
        raise SystemExit(f"{binary}: inputs that no runtime part claims: " + ", ".join(unknown))
    return {"binary": binary,
            "parts": [dict(p, files=sorted(p["files"])) for _, p in sorted(parts.items())]}


def check(sbom_path, openssl_root, linked_binaries):
    """The SBOM against what the maps say each binary links: the same parts for each binary, for
    each part and binary the same files, and the package that provides them."""
    with open(sbom_path, encoding="utf-8") as f:
        bom = json.load(f)
    components = {c["bom-ref"]: c for c in bom["components"]}
    depends = {d["ref"]: set(d["dependsOn"]) for d in bom["dependencies"]}
    refs = {"KWRSADll.dll": "kwrsadll", "kwrsa.exe": "kwrsa"}
    problems, files, packages = [], {}, {}
    for map_path, binary in linked_binaries:
        linked = {p["part"]: p for p in record(map_path, binary, openssl_root)["parts"]}
        listed = depends.get(refs[binary], set())
        problems += [f"{binary}: {p} is linked in but not listed" for p in sorted(set(linked) - listed)]
        problems += [f"{binary}: {p} is listed but not linked in" for p in sorted(listed - set(linked))]
        for name, part in linked.items():
            files.setdefault(name, {})[binary] = sorted(part["files"])
            packages[name] = part["package"]
    for name in sorted(files):
        c = components.get(name, {})
        properties = c.get("properties", [])
        listed = {p["name"][len("kwrsa:file:"):] for p in properties
                  if p["name"].startswith("kwrsa:file:")}
        for binary in sorted(set(files[name]) | listed):
            of_binary = sorted(p["value"] for p in properties if p["name"] == f"kwrsa:file:{binary}")
            if of_binary != files[name].get(binary, []):
                problems.append(f"{name}: the SBOM lists {of_binary} in {binary}, which links "
                                f"{files[name].get(binary, [])}")
        if not c.get("purl", "").startswith(f"pkg:deb/debian/{packages[name]}@"):
            problems.append(f"{name}: its purl {c.get('purl')} is not of {packages[name]}")
    if problems:
        print("; ".join(problems))
        return 1
    print("the SBOM lists exactly the runtime parts that the binaries link: " +
          ", ".join(sorted(files)))
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="command", required=True)
    r = sub.add_parser("record")
    r.add_argument("--map", required=True)
    r.add_argument("--binary", required=True)
    r.add_argument("--openssl-root", required=True)
    r.add_argument("--out", required=True)
    c = sub.add_parser("check")
    c.add_argument("--sbom", required=True)
    c.add_argument("--openssl-root", required=True)
    c.add_argument("linked", nargs="+", metavar="MAP=BINARY")
    a = p.parse_args()
    if a.command == "check":
        return check(a.sbom, a.openssl_root, [tuple(x.split("=", 1)) for x in a.linked])
    text = json.dumps(record(a.map, a.binary, a.openssl_root), indent=2, sort_keys=True) + "\n"
    with open(a.out + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(a.out + ".tmp", a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
