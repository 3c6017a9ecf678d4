# SPDX-License-Identifier: Apache-2.0
"""The CycloneDX SBOM of a release bundle: KWRSADll and kwrsa.exe as shipped (their SHA-256),
and each part linked into them: OpenSSL (version, the Debian source package it was built from,
its configuration options and patches), the MinGW-w64 runtime and the GCC runtime parts (the
versions of their Debian packages). The same inputs give the same bytes."""
import hashlib
import json
import os
import subprocess
import time
import urllib.parse
import uuid

SPEC_VERSION = "1.5"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def debian_version(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                         capture_output=True, text=True).stdout.strip()
    if not out:
        raise SystemExit(f"the Debian package {package} is not installed")
    return out


def purl(package, version, arch):
    return (f"pkg:deb/debian/{package}@{urllib.parse.quote(version, safe='.~-_')}"
            f"?arch={arch}")


def openssl_component(openssl, source):
    patches = []
    for name in openssl.get("patches", "").split():
        with open(os.path.join(source, "scripts", "patches", name), encoding="utf-8") as f:
            patches.append({"type": "unofficial",
                            "diff": {"text": {"contentType": "text/x-diff", "content": f.read()}}})
    component = {
        "type": "library",
        "bom-ref": "openssl",
        "name": "openssl",
        "version": openssl.get("version", ""),
        "licenses": [{"license": {"id": "Apache-2.0"}}],
        "properties": [{"name": "kwrsa:openssl:configure-options",
                        "value": openssl.get("options", "")}],
    }
    if "package" in openssl:
        component["purl"] = purl("openssl", openssl["package"], "source")
    if patches:
        component["pedigree"] = {"patches": patches}
    return component


def cyclonedx(version, target, dev_package, files, openssl, source, epoch):
    """files: "KWRSADll.dll" and "kwrsa.exe" to their paths as shipped; openssl: what
    kwrsa-openssl.txt says of the OpenSSL inside."""
    gcc = debian_version("gcc-mingw-w64-base")
    mingw = debian_version(dev_package)
    dll_sha = sha256(files["KWRSADll.dll"])
    parts = ["openssl", "mingw-w64-runtime", "gcc-runtime"]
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
        "components": [
            {
                "type": "application",
                "bom-ref": "kwrsa",
                "name": "kwrsa",
                "version": version,
                "description": "kwrsa.exe: the KWRSADll command line",
                "licenses": [{"license": {"id": "Apache-2.0"}}],
                "hashes": [{"alg": "SHA-256", "content": sha256(files["kwrsa.exe"])}],
            },
            openssl_component(openssl, source),
            {
                "type": "library",
                "bom-ref": "mingw-w64-runtime",
                "name": "mingw-w64-runtime",
                "version": mingw,
                "description": "the MinGW-w64 C runtime start-up code and winpthreads",
                "purl": purl(dev_package, mingw, "all"),
                "licenses": [{"license": {"id": "ZPL-2.1"}},
                             {"license": {"name": "public domain and further permissive "
                                                  "licences: the package's copyright file, in "
                                                  "THIRD-PARTY-NOTICES"}}],
            },
            {
                "type": "library",
                "bom-ref": "gcc-runtime",
                "name": "gcc-runtime",
                "version": gcc,
                "description": "the GCC runtime libraries linked in: libgcc, libssp; libstdc++ "
                               "in kwrsa.exe",
                "purl": purl("gcc-mingw-w64-base", gcc, "amd64"),
                "licenses": [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}],
            },
        ],
        "dependencies": [
            {"ref": "kwrsadll", "dependsOn": parts},
            {"ref": "kwrsa", "dependsOn": parts},
            {"ref": "openssl", "dependsOn": []},
            {"ref": "mingw-w64-runtime", "dependsOn": []},
            {"ref": "gcc-runtime", "dependsOn": []},
        ],
    }
    return json.dumps(bom, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
