# SPDX-License-Identifier: Apache-2.0
"""The NuGet package of the release, beside its bundles:
    check_nuget.py DIST_DIR VERSION UNPACK_DIR
It holds exactly its files; its Windows DLLs are the bundles', byte for byte; its Linux library
is an x86-64 ELF shared object; the .nuspec names the package, its version, licence and authors
and no web address; the SBOM's SHA-256 are those of the files, and it names the shared libraries
that the Linux library needs; the buildinfo names the bundles' commit and the libraries' SHA-256.
Unpacks the package into UNPACK_DIR. Prints one line per check."""
import hashlib
import json
import os
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

dist, version, unpack = sys.argv[1:4]
package = os.path.join(dist, f"KWRSADll.{version}.nupkg")
EXPECTED = sorted([
    "KWRSADll.nuspec", "[Content_Types].xml", "_rels/.rels", "KWRSADll.cdx.json",
    "KWRSADll.buildinfo", "LICENSE", "lib/netstandard2.0/KWRSADll.Net.dll",
    "lib/netstandard2.0/KWRSADll.Net.xml", "notices/win-x86/THIRD-PARTY-NOTICES",
    "notices/win-x64/THIRD-PARTY-NOTICES", "runtimes/win-x86/native/KWRSADll.dll",
    "runtimes/win-x64/native/KWRSADll.dll", "runtimes/linux-x64/native/libKWRSADll.so"])
failures = 0


def check(ok, what):
    global failures
    print(("ok: " if ok else "FAILED: ") + what)
    failures += 0 if ok else 1


def bundle_file(target, name):
    with zipfile.ZipFile(os.path.join(dist, f"KWRSADll-{version}-{target}.zip")) as z:
        return z.read(f"KWRSADll-{version}-{target}/{name}")


with zipfile.ZipFile(package) as z:
    names = z.namelist()
    z.extractall(unpack)
files = {}
for n in names:
    with open(os.path.join(unpack, n), "rb") as f:
        files[n] = f.read()
check(sorted(names) == EXPECTED,
      f"{os.path.basename(package)} holds exactly: {' '.join(sorted(names))}")
for rid, target in (("win-x86", "win32"), ("win-x64", "win64")):
    check(files.get(f"runtimes/{rid}/native/KWRSADll.dll") == bundle_file(target, "KWRSADll.dll"),
          f"runtimes/{rid}/native/KWRSADll.dll is the {target} bundle's, byte for byte")
    check(files.get(f"notices/{rid}/THIRD-PARTY-NOTICES")
          == bundle_file(target, "THIRD-PARTY-NOTICES"),
          f"notices/{rid}/THIRD-PARTY-NOTICES is the {target} bundle's")
so = files.get("runtimes/linux-x64/native/libKWRSADll.so", b"")
check(so[:4] == b"\x7fELF" and so[4] == 2 and so[16] == 3 and so[18:20] == b"\x3e\x00",
      "runtimes/linux-x64/native/libKWRSADll.so is an x86-64 ELF shared object")

ns = "{http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd}"
meta = ET.fromstring(files["KWRSADll.nuspec"]).find(f"{ns}metadata")
got = {tag: (meta.findtext(f"{ns}{tag}") or "") for tag in ("id", "version", "authors", "license")}
check(got["id"] == "KWRSADll" and got["version"] == version and got["authors"]
      and got["license"] == "Apache-2.0" and meta.find(f"{ns}license").get("type") == "expression",
      f"the .nuspec: {got}")
text = files["KWRSADll.nuspec"].decode("utf-8").replace(ns[1:-1], "")
check(not re.search(r"https?:|www\.|Url>|repository", text, re.I),
      "the .nuspec names no web address and no repository")

bom = json.loads(files["KWRSADll.cdx.json"])
listed = {}
def walk(components):
    for c in components:
        for p in c.get("properties", []):
            if p["name"] == "kwrsa:path":
                listed[p["value"]] = c["hashes"][0]["content"]
        walk(c.get("components", []))
walk(bom["components"])
binaries = [n for n in EXPECTED
            if n.startswith(("runtimes/", "lib/")) and n.endswith((".dll", ".so"))]
check(sorted(listed) == binaries and all(hashlib.sha256(files[n]).hexdigest() == listed[n]
                                         for n in binaries),
      "the SBOM names each library of the package with its SHA-256")
for rid, target in (("win-x86", "win32"), ("win-x64", "win64")):
    inner = next(c for c in bom["components"] if c["bom-ref"] == f"{rid}/kwrsadll")["components"]
    check(any(c["name"] == "openssl" for c in inner),
          f"the SBOM's {rid} DLL holds OpenSSL, as the {target} bundle's SBOM says")

linux = next(c for c in bom["components"] if c["bom-ref"] == "linux-x64/kwrsadll")
needed = {p["value"] for p in linux["properties"] if p["name"] == "kwrsa:needed"}
check({"libssl.so.3", "libcrypto.so.3"} <= needed,
      f"the SBOM's Linux library needs the system's OpenSSL 3: {', '.join(sorted(needed))}")

info = files["KWRSADll.buildinfo"].decode("utf-8")
commit = re.search(r"^Source-Commit: .*$", bundle_file("win32", "KWRSADll.buildinfo").decode(),
                   re.M).group(0)
check(commit in info.splitlines(), f"the buildinfo names the bundles' commit ({commit})")
check(all(hashlib.sha256(files[n]).hexdigest() in info
          for n in binaries if n.startswith("runtimes/"))
      and "DotNet-SDK: " in info and "NETStandard.Library (= " in info,
      "the buildinfo names the native libraries' SHA-256, the .NET SDK and the reference packages")
print(f"nuget: {failures} failed" if failures else "nuget: all checks passed")
sys.exit(1 if failures else 0)
