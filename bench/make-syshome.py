#!/usr/bin/env python3
"""Builds a synthetic home for the system-cleaner benchmark: app caches and a browser cache holding
FILES files in all, a temporary folder with old and fresh entries, and a trash with restore records.
Deterministic: the same arguments give the same tree."""
import argparse
import os
import random

DAY = 86400


def write(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("out", help="folder to create; gets home/ and tmp/")
    ap.add_argument("--files", type=int, default=200_000, help="cache files in all")
    ap.add_argument("--temp", type=int, default=2_000, help="temporary entries")
    ap.add_argument("--trash", type=int, default=1_000, help="trash entries")
    ap.add_argument("--uid", type=int, default=None, help="owner of everything made (default: you)")
    a = ap.parse_args()
    rng = random.Random(17)
    home, tmp = os.path.join(a.out, "home"), os.path.join(a.out, "tmp")
    cache = os.path.join(home, ".cache")
    apps = ["app-%02d" % i for i in range(19)] + ["google-chrome"]
    per_app = a.files // len(apps)
    for app in apps:
        for k in range(per_app):
            write(os.path.join(cache, app, "d%03d" % (k // 100), "f%05d" % k), rng.choice((0, 100, 3000, 9000)), rng)
    old = os.path.getmtime(a.out) - 3 * DAY
    for k in range(a.temp):
        if k % 10 == 0:
            p = os.path.join(tmp, "dir%04d" % k)
            for j in range(5):
                write(os.path.join(p, "x%d" % j), 2000, rng)
                os.utime(os.path.join(p, "x%d" % j), (old, old))
        else:
            p = os.path.join(tmp, "t%05d" % k)
            write(p, 1500, rng)
        t = old if k % 4 else old + 3 * DAY  # a quarter is fresh
        os.utime(p, (t, t))
    data = os.path.join(home, ".local/share/Trash")
    for k in range(a.trash):
        write(os.path.join(data, "files", "trashed%04d" % k), 4000, rng)
        write(os.path.join(data, "info", "trashed%04d.trashinfo" % k), 60, rng)
    os.makedirs(os.path.join(home, "Downloads"), exist_ok=True)
    if a.uid is not None:
        for root, dirs, files in os.walk(a.out):
            for n in dirs + files:
                os.lchown(os.path.join(root, n), a.uid, a.uid)
        os.lchown(a.out, a.uid, a.uid)


if __name__ == "__main__":
    main()
