# SPDX-License-Identifier: Apache-2.0
"""Checks that every code block of docs/hosts.md stands, character for character, in the
example host that the text before it names, and that every example host is named:

    check_hosts_doc.py PROJECT_DIR
"""
import os
import re
import sys

DOC = os.path.join("docs", "hosts.md")
SECTION = "# Declaring the exports in a host"
HOSTS = ["examples/c_host/c_host.c", "examples/python_host/kwrsa_host.py",
         "examples/csharp_host/KWRSAHost.cs", "examples/pascal_host/kwrsa_host.pas"]


def blocks(doc):
    """(named example, block text) for each fenced block of the section."""
    start = doc.index(SECTION)
    end = re.search(r"^#{1,3} ", doc[start + len(SECTION):], re.M)
    section = doc[start:start + len(SECTION) + end.start()] if end else doc[start:]
    named = None
    in_block = False
    lines = []
    for line in section.splitlines(keepends=True):
        if line.startswith("```"):
            if in_block:
                yield named, "".join(lines)
                lines = []
            in_block = not in_block
        elif in_block:
            lines.append(line)
        else:
            found = re.findall(r"`(examples/[^`]+)`", line)
            if found:
                named = found[-1]


def main(argv):
    root = argv[1]
    with open(os.path.join(root, DOC), encoding="utf-8") as f:
        doc = f.read()
    failures = passed = count = 0
    seen = set()
    for named, text in blocks(doc):
        count += 1
        if named is None:
            print(f"FAILED: block {count} names no example:\n{text}")
            failures += 1
            continue
        with open(os.path.join(root, named), encoding="utf-8") as f:
            source = f.read()
        if text in source:
            print(f"ok: block {count} stands in {named}")
            seen.add(named)
            passed += 1
        else:
            print(f"FAILED: block {count} is not the text of {named}:\n{text}")
            failures += 1
    for host in HOSTS:
        if host not in seen:
            print(f"FAILED: no block of {DOC} shows {host}")
            failures += 1
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
