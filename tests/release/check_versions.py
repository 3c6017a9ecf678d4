#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Every place that names the project's version names the one project() sets:

    check_versions.py VERSION HEADER CHANGELOG [BINARY] -- KWRSA [EMULATOR...]

HEADER's KWRSADLL_VERSION and its numeric parts (and the single number made of them),
CHANGELOG's newest entry, the FileVersion of BINARY's version resource (a Windows DLL, when
given) and the first line of `kwrsa --version` (run by the EMULATOR words, if any). One line a
place; exits 1 if any differs.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import read_version  # noqa: E402


def header_rows(path, version):
    """(what, what it is, what it must be) for the header's macros."""
    with open(path, encoding="utf-8") as f:
        macros = dict(re.findall(r"^#define (KWRSADLL_VERSION\w*) +(\S+)", f.read(), re.M))
    major, minor, patch = (int(p) for p in version.split("."))
    parts = [macros.get(f"KWRSADLL_VERSION_{p}", "?") for p in ("MAJOR", "MINOR", "PATCH")]
    return [
        ("the header's KWRSADLL_VERSION", macros.get("KWRSADLL_VERSION", "").strip('"'), version),
        ("the header's MAJOR.MINOR.PATCH", ".".join(parts), version),
        ("the header's KWRSADLL_VERSION_NUMBER", macros.get("KWRSADLL_VERSION_NUMBER"),
         str(major * 1000000 + minor * 1000 + patch)),
    ]


def main(argv):
    split = argv.index("--")
    version, header, changelog, *binary = argv[1:split]
    kwrsa = argv[split + 1:]
    rows = header_rows(header, version)
    with open(changelog, encoding="utf-8") as f:
        newest = re.search(r"^## \[([^\]]+)\]", f.read(), re.M)
    rows.append(("CHANGELOG.md's newest entry", newest.group(1) if newest else None, version))
    if binary:
        with open(binary[0], "rb") as f:
            found = read_version.strings(read_version.version_block(f.read()))
        rows.append((f"{os.path.basename(binary[0])}'s FileVersion", found.get("FileVersion"),
                     version))
    out = subprocess.run(kwrsa + ["--version"], capture_output=True, text=True, timeout=120).stdout
    first = re.match(r"kwrsa (\S+) ", out)
    rows.append(("kwrsa --version", first.group(1) if first else out[:80], version))
    bad = 0
    for what, have, want in rows:
        if have == want:
            print(f"ok: {what} is {want}")
        else:
            print(f"FAILED: {what} is {have!r}, not {want}")
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
