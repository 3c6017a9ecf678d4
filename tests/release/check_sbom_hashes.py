# SPDX-License-Identifier: Apache-2.0
"""The SBOM of an unpacked bundle names the SHA-256 of the DLL and of kwrsa.exe beside it:
    check_sbom_hashes.py BUNDLE_DIR"""
import hashlib
import json
import os
import sys

folder = sys.argv[1]
with open(os.path.join(folder, "KWRSADll.cdx.json"), encoding="utf-8") as f:
    bom = json.load(f)
kwrsa = next(c for c in bom["components"] if c["name"] == "kwrsa")
listed = {"KWRSADll.dll": bom["metadata"]["component"]["hashes"][0]["content"],
          "kwrsa.exe": kwrsa["hashes"][0]["content"]}
wrong = []
for name, digest in listed.items():
    with open(os.path.join(folder, name), "rb") as f:
        if hashlib.sha256(f.read()).hexdigest() != digest:
            wrong.append(name)
if wrong:
    print("the SBOM's SHA-256 is not that of " + " and ".join(wrong))
    sys.exit(1)
print("the SBOM's hashes are those of KWRSADll.dll and kwrsa.exe")
