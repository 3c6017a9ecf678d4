# SPDX-License-Identifier: Apache-2.0
"""What the release scripts read of a build and of the machine: the record of an OpenSSL build
(kwrsa-openssl.txt in its cache entry), and Debian's package database."""
import os
import re
import subprocess


def openssl_record(root):
    """kwrsa-openssl.txt of the OpenSSL build at root, as a dict; {} where there is none."""
    path = os.path.join(root, "kwrsa-openssl.txt")
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


def recorded_patches(record, key):
    """A "name:sha256 ..." list of the record under key, as (name, sha256) pairs."""
    return [tuple(item.split(":", 1)) for item in record.get(key, "").split()]


def package_of(path):
    """The Debian package that installed the file at path (or the file it links to), or None. A
    file under /usr/lib or /usr/bin may be listed under /lib or /bin (Debian's merged /usr)."""
    candidates = []
    for p in (os.path.realpath(path), path):
        candidates.append(p)
        if p.startswith(("/usr/lib/", "/usr/bin/", "/usr/sbin/")):
            candidates.append(p[len("/usr"):])
    for candidate in candidates:
        out = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if out.returncode == 0:
            return out.stdout.split(":", 1)[0].split(",")[0].strip()
    return None


def installed(packages):
    """Each of packages that is installed, to its (version, architecture)."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version} ${Architecture}\n"]
                         + list(packages), capture_output=True, text=True)
    found = {}
    for line in out.stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1]:
            found[fields[0]] = (fields[1], fields[2])
    return found


def source_date_epoch(source, what):
    """The time a build of the source is dated by: SOURCE_DATE_EPOCH, else its last commit's."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    out = subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=source, check=True,
                         capture_output=True, text=True).stdout.strip()
    if not out:
        raise SystemExit(f"no git history to date {what} by: set SOURCE_DATE_EPOCH")
    return int(out)


def cache_value(build, name):
    """A variable of a CMake build's cache."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            m = re.match(rf"{name}:[A-Z]+=(.*)", line)
            if m:
                return m.group(1).strip()
    raise SystemExit(f"{name} is not in {build}/CMakeCache.txt")
