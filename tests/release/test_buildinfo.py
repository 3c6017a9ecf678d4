#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""scripts/buildinfo.py's bundle record: the packages of the Python and zlib that write the zip
among the bundle's tools, and the commit marked where the tree holds uncommitted changes. Run by
Debian's python3, as the bundle is made."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[1], "scripts"))
import buildinfo  # noqa: E402

failures = []


def check(what, ok):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failures.append(what)


with tempfile.TemporaryDirectory() as repo:
    git = ["git", "-C", repo, "-c", "user.name=t", "-c", "user.email=t@t"]
    subprocess.run(git[:3] + ["init", "-q"], check=True)
    with open(os.path.join(repo, "a"), "w") as f:
        f.write("a\n")
    subprocess.run(git + ["add", "a"], check=True)
    subprocess.run(git + ["commit", "-qm", "a"], check=True)
    record = "Source: KWRSADll\nSource-Commit: 0123abcd\n"
    clean = buildinfo.bundle_text(record, "/usr/bin/dpkg", repo)
    check("a clean tree's commit stands as recorded", "Source-Commit: 0123abcd\n" in clean)
    tools = clean.split("Bundle-Tools:\n", 1)[-1]
    for package in ("dpkg (= ", "python3.11-minimal (= ", "zlib1g (= "):
        check(f"the bundle's tools name {package.split()[0]}", f" {package}" in tools)
    with open(os.path.join(repo, "b"), "w") as f:
        f.write("b\n")
    dirty = buildinfo.bundle_text(record, "/usr/bin/dpkg", repo)
    check("a tree with uncommitted changes says so beside its commit",
          "Source-Commit: 0123abcd, with uncommitted changes" in dirty)
sys.exit(1 if failures else 0)
