#!/usr/bin/env python3
"""Runs `qorv-bench clean --list` on a make-tree.py fixture and compares the findings with the
manifest's dev_data section (found, not_found, global_caches_with_home).

    bench/clean-vs-manifest.py [--bench build/bench/qorv-bench] TREE [TREE.manifest.json]

HOME is set to TREE/home so that the global caches resolve as the manifest assumes. Prints the
benchmark's JSON figures and every difference; exits 1 when the findings differ.
"""
import argparse
import json
import os
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default=os.path.join(os.path.dirname(__file__), "..", "build", "bench", "qorv-bench"))
    ap.add_argument("tree")
    ap.add_argument("manifest", nargs="?")
    a = ap.parse_args()
    tree = os.path.abspath(a.tree)
    manifest = json.load(open(a.manifest or tree + ".manifest.json"))["dev_data"]
    env = dict(os.environ, HOME=os.path.join(tree, "home"))
    out = json.loads(subprocess.run([a.bench, "clean", tree, "--list"], env=env, check=True,
                                    capture_output=True).stdout)
    got = {p["path"]: (p["rule"], tuple(p["reasons"])) for p in out.pop("paths")}
    want = {f["path"]: (f["rule"], tuple(f["reasons"])) for f in manifest["found"]}
    want.update({g["path"]: (g["id"], ()) for g in manifest["global_caches_with_home"]})
    print(json.dumps(out))
    diffs = 0
    git_failed = 0
    for p in sorted(set(want) | set(got)):
        w, g = want.get(p), got.get(p)
        # The generator's .git folders are no repositories: Git refuses them, which marks the finding
        # "Git check failed" where the manifest expects no reason.
        if w and g and w[0] == g[0] and tuple(r for r in g[1] if r != "GitFailed") == w[1] and "GitFailed" in g[1]:
            git_failed += 1
            continue
        if w != g:
            diffs += 1
            print("differs: %s manifest=%s search=%s" % (p, want.get(p), got.get(p)))
    for n in manifest["not_found"]:
        if n["path"] in got:
            diffs += 1
            print("negative found: %s (%s)" % (n["path"], n["why"]))
    print("%d expected, %d found, %d only with the reason GitFailed, %d other differences"
          % (len(want), len(got), git_failed, diffs))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
