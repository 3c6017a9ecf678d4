#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The layout of a bundle's plain texts, as a reader's window shows them:

    check_text_layout.py TEXT...

Every line is within 100 characters, and a title's underline (a line of "=" or "-" under it) is
as long as the title. One line a text; exits 1 if any is out of shape.
"""
import sys

WIDTH = 100


def problems(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().replace("\r\n", "\n").split("\n")
    found = [f"line {n} has {len(line)} characters" for n, line in enumerate(lines, 1)
             if len(line) > WIDTH]
    for n, (title, under) in enumerate(zip(lines, lines[1:]), 1):
        if under and set(under) <= {"=", "-"} and len(set(under)) == 1 and title.strip():
            if len(under) != len(title):
                found.append(f"the underline of line {n} has {len(under)} characters, its title "
                             f"{len(title)}")
    return found


def main(paths):
    bad = 0
    for path in paths:
        found = problems(path)
        if found:
            bad += 1
            print(f"FAILED: {path}: {'; '.join(found)}")
        else:
            print(f"ok: {path}: lines within {WIDTH} characters, titles underlined to their length")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
