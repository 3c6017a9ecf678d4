#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The newest version of CHANGELOG.md is the project's version, and every entry is dated.
    check_changelog.py CHANGELOG.md VERSION"""
import re
import sys

changelog, version = sys.argv[1], sys.argv[2]
with open(changelog, encoding="utf-8") as f:
    entries = re.findall(r"^## \[([^\]]+)\](.*)$", f.read(), re.M)
if not entries:
    sys.exit(f"{changelog} has no version entry")
if entries[0][0] != version:
    sys.exit(f"{changelog}'s newest version is {entries[0][0]}, the project's {version}")
undated = [v for v, rest in entries if not re.match(r"^ - \d{4}-\d{2}-\d{2}$", rest)]
if undated:
    sys.exit(f"{changelog}: entries without a date: {', '.join(undated)}")
print(f"{changelog}: newest version {version}, {len(entries)} entries dated")
