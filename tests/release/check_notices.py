#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""THIRD-PARTY-NOTICES holds every licence text it names: each 'licence text "NAME" below' has
its section '== Licence text "NAME" ==', whose text is the machine's licence file, whole; and
no line points at a file of a Debian system.

    check_notices.py THIRD-PARTY-NOTICES LICENCES_FOLDER
"""
import os
import re
import sys


def main(notices, folder):
    with open(notices, encoding="utf-8") as f:
        text = f.read().replace("\r\n", "\n")
    problems = []
    if "/usr/share/" in text:
        problems.append("it names a file of /usr/share")
    named = sorted(set(re.findall(r'licence text "([^"]+)" below', text)))
    sections = re.split(r'^== Licence text "([^"]+)" ==\n\n', text, flags=re.M)
    given = dict(zip(sections[1::2], sections[2::2]))
    for name in named:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            want = f.read()
        body = given.get(name)
        if body is None:
            problems.append(f"{name} is named but not given")
        elif not body.startswith(want):
            problems.append(f"{name} is not given whole")
    if not named:
        problems.append("it names no licence text")
    if problems:
        print("; ".join(problems))
        return 1
    print(f"THIRD-PARTY-NOTICES gives whole every licence text it names: {', '.join(named)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
