# SPDX-License-Identifier: Apache-2.0
"""The CycloneDX SBOM of a release bundle: KWRSADll and kwrsa.exe as shipped (their SHA-256),
and each runtime part linked into them, as the build recorded it when it linked them
(NAME.parts.json, scripts/linked_parts.py): OpenSSL (version, the Debian source package it was
built from, its configuration options, and its pedigree: Debian's series of patches applied,
the patch the build reverses and the project's own, each with its SHA-256), the MinGW-w64 C
runtime, winpthreads, libgcc, libssp and libstdc++ (each with the Debian package that provided
it, its version, the files of it linked in and the binaries that hold it). The same inputs give
the same bytes."""
import hashlib
import json
import os
import time
import urllib.parse
import uuid

import build_facts

SPEC_VERSION = "1.5"
BINARIES = {"KWRSADll.dll": "kwrsadll", "kwrsa.exe": "kwrsa"}
GCC_RUNTIME = [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}]
# What each runtime part is, and its licence as the Debian package's copyright file gives it
# (that file is in THIRD-PARTY-NOTICES).
RUNTIME = {
    "mingw-w64-crt": {
        "description": "the MinGW-w64 C runtime: start-up code, its static helpers and the "
                       "import libraries of the Windows DLLs called",
        "licenses": [{"license": {"id": "ZPL-2.1"}},
                     {"license": {"name": "public domain and further permissive licences: the "
                                          "package's copyright file, in THIRD-PARTY-NOTICES"}}]},
    "winpthreads": {
        "description": "winpthreads, the MinGW-w64 POSIX threads library",
        "licenses": [{"license": {"id": "MIT"}},
                     {"license": {"name": "BSD-3-Clause (pthread.h) and public domain parts: the "
                                          "package's copyright file, in THIRD-PARTY-NOTICES"}}]},
    "libgcc": {"description": "libgcc, the GCC low-level runtime library",
               "licenses": GCC_RUNTIME},
    "libssp": {"description": "libssp, GCC's stack protector and fortified-function support",
               "licenses": GCC_RUNTIME},
    "libstdc++": {"description": "libstdc++, the GCC C++ standard library",
                  "licenses": GCC_RUNTIME},
}


def sha256_of(data):
    return hashlib.sha256(data).hexdigest()


def sha256(path):
    with open(path, "rb") as f:
        return sha256_of(f.read())


def purl(package, version, arch):
    return (f"pkg:deb/debian/{package}@{urllib.parse.quote(version, safe='.~-_')}"
            f"?arch={arch}")


def patch_text(openssl_root, folder, name, digest):
    with open(os.path.join(openssl_root, "patches", folder, name), "rb") as f:
        data = f.read()
    if sha256_of(data) != digest:
        raise SystemExit(f"{folder}/{name} in {openssl_root} is not the patch its build recorded")
    return data.decode("utf-8")


def openssl_pedigree(openssl, openssl_root):
    """The patches whose changes are in the build, in the order they were applied, and a
    property for each patch that touched the source, reversed ones included."""
    debian = build_facts.recorded_patches(openssl, "debian_patches")
    reversed_ = build_facts.recorded_patches(openssl, "reversed_patches")
    ours = build_facts.recorded_patches(openssl, "patches")
    steps = ([("applied by Debian's series", "debian", n, d) for n, d in debian] +
             [("reversed by the build", "reversed", n, d) for n, d in reversed_] +
             [("applied by the build", "kwrsa", n, d) for n, d in ours])
    properties = [{"name": "kwrsa:openssl:patch", "value": f"{how}: {name} sha256:{digest}"}
                  for how, _, name, digest in steps]
    undone = set(reversed_)
    kept = ([("debian", n, d) for n, d in debian if (n, d) not in undone] +
            [("kwrsa", n, d) for n, d in ours])
    patches = [{"type": "unofficial",
                "diff": {"text": {"contentType": "text/x-diff",
                                  "content": patch_text(openssl_root, folder, name, digest)}}}
               for folder, name, digest in kept]
    notes = ("Debian's source package with its whole patch series applied (dpkg-source), then "
             + ", ".join(n for n, _ in reversed_) + " reversed, then the project's patches "
             + ", ".join(n for n, _ in ours) + ". The patches listed here are those whose "
             "changes are in the build, in the order applied; the kwrsa:openssl:patch "
             "properties name every step with the patch's SHA-256.") if reversed_ else (
             "Debian's source package with its patch series applied, then the project's "
             "patches; the kwrsa:openssl:patch properties name each with its SHA-256.")
    return patches, properties, notes


def held_by(parts_records):
    """Each part's record merged over the binaries: which hold it, and each one's own files of it."""
    merged = {}
    for record in parts_records:
        for part in record["parts"]:
            m = merged.setdefault(part["part"], dict(part, files={}, binaries=[]))
            if (m["package"], m["version"]) != (part["package"], part["version"]):
                raise SystemExit(f"{part['part']} comes from two packages or versions")
            m["files"][record["binary"]] = set(part["files"])
            m["binaries"].append(record["binary"])
    return merged


def file_properties(part):
    """kwrsa:file:BINARY for each file of the part that BINARY links, then kwrsa:held-by."""
    return ([{"name": f"kwrsa:file:{b}", "value": f}
             for b in sorted(part["files"]) for f in sorted(part["files"][b])] +
            [{"name": "kwrsa:held-by", "value": b} for b in sorted(part["binaries"])])


def openssl_component(openssl, openssl_root, part):
    patches, patch_properties, notes = openssl_pedigree(openssl, openssl_root)
    component = {
        "type": "library",
        "bom-ref": "openssl",
        "name": "openssl",
        "version": openssl.get("version", ""),
        "licenses": [{"license": {"id": "Apache-2.0"}}],
        "properties": [{"name": "kwrsa:openssl:configure-options",
                        "value": openssl.get("options", "")}] + patch_properties
                      + file_properties(part),
        "pedigree": {"patches": patches, "notes": notes},
    }
    if "package" in openssl:
        component["purl"] = purl("openssl", openssl["package"], "source")
    return component


def runtime_component(part):
    facts = RUNTIME[part["part"]]
    return {
        "type": "library",
        "bom-ref": part["part"],
        "name": part["part"],
        "version": part["version"],
        "description": facts["description"],
        "purl": purl(part["package"], part["version"], part["arch"]),
        "licenses": facts["licenses"],
        "properties": [{"name": "kwrsa:debian-package", "value": part["package"]}]
                      + file_properties(part),
    }


def cyclonedx(version, target, files, parts_records, openssl, openssl_root, epoch):
    """files: "KWRSADll.dll" and "kwrsa.exe" to their paths as shipped; parts_records: the build's
    NAME.parts.json of each; openssl: what kwrsa-openssl.txt says of the OpenSSL inside."""
    dll_sha = sha256(files["KWRSADll.dll"])
    parts = held_by(parts_records)
    unknown = sorted(set(parts) - set(RUNTIME) - {"openssl"})
    if unknown:
        raise SystemExit("runtime parts the SBOM does not know: " + ", ".join(unknown))
    components = [{
        "type": "application",
        "bom-ref": "kwrsa",
        "name": "kwrsa",
        "version": version,
        "description": "kwrsa.exe: the KWRSADll command line",
        "licenses": [{"license": {"id": "Apache-2.0"}}],
        "hashes": [{"alg": "SHA-256", "content": sha256(files["kwrsa.exe"])}],
    }]
    for name in sorted(parts):
        components.append(openssl_component(openssl, openssl_root, parts[name])
                          if name == "openssl" else runtime_component(parts[name]))
    dependencies = [{"ref": BINARIES[r["binary"]],
                     "dependsOn": sorted(p["part"] for p in r["parts"])} for r in parts_records]
    dependencies += [{"ref": name, "dependsOn": []} for name in sorted(parts)]
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": SPEC_VERSION,
        # Named by what it describes, so that the same bundle always has the same SBOM.
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL,
                                                      f"kwrsadll:{version}:{target}:{dll_sha}")),
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "component": {
                "type": "library",
                "bom-ref": "kwrsadll",
                "name": "KWRSADll",
                "version": version,
                "description": f"KWRSADll.dll for Windows ({target}): RSA transforms of short texts",
                "licenses": [{"license": {"id": "Apache-2.0"}}],
                "hashes": [{"alg": "SHA-256", "content": dll_sha}],
            },
        },
        "components": components,
        "dependencies": sorted(dependencies, key=lambda d: d["ref"]),
    }
    return json.dumps(bom, indent=2, sort_keys=True, ensure_ascii=False) + "\n"


def nuget_cyclonedx(version, files, bundles, linux_path, needed, epoch):
    """The CycloneDX SBOM of the NuGet package: the managed assembly and each native library as
    packed (files: path in the package to its bytes). A Windows DLL carries, as its own
    components, what its bundle's SBOM (bundles: runtime identifier to {"zip", "sbom"}) says that
    KWRSADll.dll holds; the Linux library holds none, and names the shared libraries it needs
    (needed), which the package does not carry."""
    def hashed(path):
        return [{"alg": "SHA-256", "content": sha256_of(files[path])}]

    components = []
    dependencies = []
    for path in sorted(files):
        if path.startswith("lib/"):
            components.append({
                "type": "library", "bom-ref": "kwrsadll-net", "name": "KWRSADll.Net",
                "version": version,
                "description": "the managed assembly: the exports for .NET (netstandard2.0)",
                "licenses": [{"license": {"id": "Apache-2.0"}}], "hashes": hashed(path),
                "properties": [{"name": "kwrsa:path", "value": path}]})
            continue
        rid = path.split("/")[1]
        ref = f"{rid}/kwrsadll"
        component = {
            "type": "library", "bom-ref": ref, "name": "KWRSADll", "version": version,
            "licenses": [{"license": {"id": "Apache-2.0"}}], "hashes": hashed(path),
            "properties": [{"name": "kwrsa:path", "value": path}]}
        if path == linux_path:
            component["description"] = ("KWRSADll for Linux (x86-64): links, at run time, the "
                                        "shared libraries that its kwrsa:needed properties name, "
                                        "which are not in the package")
            component["properties"] += [{"name": "kwrsa:needed", "value": n} for n in needed]
            dependencies.append({"ref": ref, "dependsOn": []})
        else:
            bom = json.loads(bundles[rid]["sbom"])
            if bom["metadata"]["component"]["hashes"][0]["content"] != sha256_of(files[path]):
                raise SystemExit(f"{path} is not the DLL that {bundles[rid]['zip']}'s SBOM names")
            mark = {"name": "kwrsa:held-by", "value": "KWRSADll.dll"}
            held = [c for c in bom["components"] if mark in c.get("properties", [])]
            inner = []
            for c in held:
                c = dict(c, **{"bom-ref": f"{rid}/{c['bom-ref']}"})
                c["properties"] = [p for p in c.get("properties", [])
                                   if p["name"] not in ("kwrsa:held-by", "kwrsa:file:kwrsa.exe")]
                inner.append(c)
            component["description"] = (f"KWRSADll.dll of {bundles[rid]['zip']}, byte for byte, "
                                        "with the parts that the bundle's SBOM says it holds")
            component["properties"].append({"name": "kwrsa:bundle", "value": bundles[rid]["zip"]})
            component["components"] = inner
            dependencies.append({"ref": ref, "dependsOn": sorted(c["bom-ref"] for c in inner)})
            dependencies += [{"ref": c["bom-ref"], "dependsOn": []} for c in inner]
        components.append(component)
    dependencies.append({"ref": "kwrsadll-net",
                         "dependsOn": sorted(c["bom-ref"] for c in components
                                             if c["bom-ref"] != "kwrsadll-net")})
    digest = sha256_of(b"".join(sha256_of(files[p]).encode() for p in sorted(files)))
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": SPEC_VERSION,
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL,
                                                      f"kwrsadll:{version}:nuget:{digest}")),
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "component": {
                "type": "library", "bom-ref": "kwrsadll-package", "name": "KWRSADll",
                "version": version, "purl": f"pkg:nuget/KWRSADll@{version}",
                "description": "the NuGet package KWRSADll: RSA transforms of short texts",
                "licenses": [{"license": {"id": "Apache-2.0"}}],
            },
        },
        "components": components,
        "dependencies": sorted(dependencies + [{"ref": "kwrsadll-package",
                                                "dependsOn": ["kwrsadll-net"]}],
                               key=lambda d: d["ref"]),
    }
    return json.dumps(bom, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
