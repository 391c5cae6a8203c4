#!/usr/bin/env python3
"""compare-folders.py OUT.json MANIFEST.json: the identical folder groups and similar pairs of
`qorv-bench dupes --list` against the manifest's lists (the root view); prints the differences."""
import json
import sys

out = json.load(open(sys.argv[1]))
man = json.load(open(sys.argv[2]))["folders"]["root"]
ours_g = [tuple(g) for g in out["folders"]]
want_g = [tuple(g["members"]) for g in man["identical"]]
ours_p = {(p["a"], p["b"]): round(p["similarity"], 6) for p in out["similar"]}
want_p = {(p["a"], p["b"]): p["similarity"] for p in man["similar"]}
print("folder groups: ours %d, manifest %d, order equal: %s" % (len(ours_g), len(want_g), ours_g == want_g))
for g in sorted(set(ours_g) - set(want_g)):
    print("  only ours:", g)
for g in sorted(set(want_g) - set(ours_g)):
    print("  only manifest:", g)
print("similar pairs: ours %d, manifest %d" % (len(ours_p), len(want_p)))
for k in sorted(set(ours_p) - set(want_p)):
    print("  only ours:", k, ours_p[k])
for k in sorted(set(want_p) - set(ours_p)):
    print("  only manifest:", k, want_p[k])
for k in sorted(set(ours_p) & set(want_p)):
    if abs(ours_p[k] - want_p[k]) > 1e-6:
        print("  similarity differs:", k, ours_p[k], want_p[k])
order = [(p["a"], p["b"]) for p in out["similar"]] == [(p["a"], p["b"]) for p in man["similar"]]
print("pair order equal:", order)
