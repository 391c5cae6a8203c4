#!/usr/bin/env python3
"""make-flat-tree.py TARGET [--files N] [--folders M] [--big K]: a deterministic tree of N files spread
evenly over M folders (10 per folder at the defaults 1,000,000 / 100,000), grouped 10 folders to a parent.
Files are tiny, so the tree stays small on disk (about 4 GB at the defaults; check `df -h` first): a
third are empty, most hold up to 3,000 bytes, one in ten 4 KiB to 8 KiB (the duplicate candidates).
Every fourth folder is a copy of the folder before it, so the search has file groups, identical folders
(below 10 MiB: pass --min-folder-size 0 to qorv-bench to report them) and similar pairs. --big K adds
K pairs of identical 12 MiB folders (three 4 MiB files each) that the default options report."""
import argparse
import os
import random

FILL = 4096 + 4096  # longest file body


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("target")
    ap.add_argument("--files", type=int, default=1_000_000)
    ap.add_argument("--folders", type=int, default=100_000)
    ap.add_argument("--big", type=int, default=4)
    a = ap.parse_args()
    per = max(1, a.files // a.folders)
    rnd = random.Random(13)
    pool = [rnd.randbytes(FILL) for _ in range(64)]
    for f in range(a.folders):
        d = os.path.join(a.target, "p%05d" % (f // 10), "d%06d" % f)
        os.makedirs(d, exist_ok=True)
        src = f - 1 if f % 4 == 3 else f  # a copy of the previous folder's contents
        r = random.Random(src)
        for i in range(per):
            pick = r.randrange(10)
            if pick < 3:
                size = 0
            elif pick < 9:
                size = 1 + r.randrange(3000)
            else:
                size = 4096 + r.randrange(4096)
            body = b""
            if size:
                # The tail names the source folder and file, so only copies are equal.
                tail = src.to_bytes(4, "little") + i.to_bytes(4, "little")
                body = (pool[r.randrange(64)][: max(0, size - 8)] + tail)[-size:]
            with open(os.path.join(d, "f%02d.bin" % i), "wb") as fh:
                fh.write(body)
    for k in range(a.big):
        block = random.Random(1000 + k).randbytes(1 << 20)
        for side in ("a", "b"):
            d = os.path.join(a.target, "big%02d" % k, side)
            os.makedirs(d, exist_ok=True)
            for i in range(3):
                with open(os.path.join(d, "part%d.bin" % i), "wb") as fh:
                    for j in range(4):
                        fh.write(block[j:] + block[:j] if j else block)
                    fh.write(i.to_bytes(4, "little"))


if __name__ == "__main__":
    main()
