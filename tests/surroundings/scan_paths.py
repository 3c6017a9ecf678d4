# SPDX-License-Identifier: Apache-2.0
"""Fails if a built file holds a path of the machine that built it.

    scan_paths.py FILE PATH...

Each PATH (the clone, the build tree, the OpenSSL build, the home folder) is searched as bytes
and as UTF-16, with and without a trailing separator; "/" and empty paths are passed over.
"""
import sys


def forms(path):
    for text in {path, path.rstrip("/")}:
        if text in ("", "/"):
            continue
        for encoding in ("utf-8", "utf-16-le"):
            yield text, encoding, text.encode(encoding)
            # Windows' separators, as a Windows tool might have written the path.
            yield text, encoding, text.replace("/", "\\").encode(encoding)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        content = f.read()
    found = []
    for path in argv[2:]:
        for text, encoding, needle in forms(path):
            at = content.find(needle)
            if at >= 0:
                found.append(f"{text} ({encoding}) at offset {at}")
    for line in found:
        print(f"{argv[1]} holds {line}", file=sys.stderr)
    if not found:
        print(f"{argv[1]} holds none of: {' '.join(argv[2:])}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
