#!/usr/bin/env python3
"""make-flat-tree.py TARGET [--files N] [--folders M]: a deterministic tree of N files spread evenly
over M folders (10 per folder at the defaults 1,000,000 / 100,000), grouped 10 folders to a parent.
Every fourth folder is a copy of the folder before it, so the duplicate search has file groups,
identical folders and similar pairs to find. Files are 4 KiB to 20 KiB of seeded bytes."""
import argparse
import os
import random


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("target")
    ap.add_argument("--files", type=int, default=1_000_000)
    ap.add_argument("--folders", type=int, default=100_000)
    a = ap.parse_args()
    per = max(1, a.files // a.folders)
    rnd = random.Random(13)
    pool = [rnd.randbytes(20 * 1024) for _ in range(64)]
    for f in range(a.folders):
        d = os.path.join(a.target, "p%05d" % (f // 10), "d%06d" % f)
        os.makedirs(d, exist_ok=True)
        src = f - 1 if f % 4 == 3 else f  # a copy of the previous folder's contents
        r = random.Random(src)
        for i in range(per):
            size = 4096 + r.randrange(16 * 1024)
            body = pool[r.randrange(64)][:size - 8] + src.to_bytes(4, "little") + i.to_bytes(4, "little")
            with open(os.path.join(d, "f%02d.bin" % i), "wb") as fh:
                fh.write(body)


if __name__ == "__main__":
    main()
