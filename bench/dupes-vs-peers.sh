#!/usr/bin/env bash
# Times the duplicate search end to end (scan included) against jdupes, rdfind, fdupes, duff and rmlint
# on one tree, warm cache, and checks our groups against the fixture's manifest and against jdupes.
#
#   bench/dupes-vs-peers.sh [--runs N] [--without TOOL]... TREE...
#
# TREE is a preset of make-tree.py (medium, large), built once under $QORV_FIXTURES (default
# /work/tmp-bench/dupes-files) with its manifest, or an existing folder such as /usr. Missing peers are
# installed with apt-get. The driver is taken from $QORV_BUILD (default build/ in the repository).
# Agreement is checked as sets of inode sets, files of at least 4096 bytes: none missing, none extra
# (against the manifest's duplicates.min_4096 for fixtures, and against `jdupes -r` everywhere).
# QORV_KEEP=DIR keeps hyperfine's JSON there. Prints one table per tree: median, min and max wall and CPU seconds of each tool over N runs (default
# 5), then our stage figures and, for fixtures, our folder findings against the manifest's.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
trees=()
without=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --without) without+=("$2"); shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) trees+=("$1"); shift ;;
  esac
done
[[ ${#trees[@]} -gt 0 ]] || { echo "usage: $0 [--runs N] medium|large|PATH..." >&2; exit 2; }

fixtures=${QORV_FIXTURES:-/work/tmp-bench/dupes-files}
# shellcheck source=bench/common.sh
source "$repo/bench/common.sh"

bench_bootstrap jdupes rdfind fdupes duff rmlint hyperfine

build=${QORV_BUILD:-$repo/build}
if [[ ! -x "$build/bench/qorv-bench" ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_GUI=OFF -DQORV_BENCH=ON >/dev/null
  cmake --build "$build" --target qorv-bench
fi
bin=$build/bench/qorv-bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for t in "${trees[@]}"; do
  manifest=""
  case "$t" in
    small|medium|large)
      root=$fixtures/$t
      manifest=$fixtures/$t.manifest.json
      if [[ ! -f "$manifest" ]]; then
        mkdir -p "$fixtures"
        python3 "$(find_shared)/bench/make-tree.py" --preset "$t" "$root" --force >&2
      fi ;;
    *) root=$(cd "$t" && pwd) ;;
  esac
  fdupes_cmd="fdupes -r -q"
  [[ "$t" == large ]] && fdupes_cmd="fdupes -r -q -n"
  # rdfind writes its results file into the working folder. rmlint replaces its output file by renaming
  # over it, so it gets a file of its own: pointed at /dev/null it would replace the device node.
  load0=$(cut -d' ' -f1 /proc/loadavg)
  cmds=()
  add() { [[ " ${without[*]} " == *" $1 "* ]] || cmds+=(-n "$1" "$2"); }
  add qorv "$bin dupes '$root'"
  add jdupes "jdupes -r -q '$root'"
  add rdfind "rdfind -dryrun true -makeresultsfile false '$root'"
  add fdupes "$fdupes_cmd '$root'"
  add duff "duff -r -a '$root'"
  add rmlint "rmlint -T df --hidden -o fdupes:'$work/rmlint.out' '$root'"
  (cd "$work" && hyperfine --warmup 1 --runs "$runs" --ignore-failure --style none \
    --export-json "$work/times.json" "${cmds[@]}" >/dev/null 2>&1)
  load=$(cut -d' ' -f1 /proc/loadavg)
  if [[ -n "${QORV_KEEP:-}" ]]; then cp "$work/times.json" "$QORV_KEEP/$(basename "$root").times.json"; fi
  "$bin" dupes --groups "$work/ours" --list "$root" >"$work/ours.json"
  jdupes -r -q -0 "$root" >"$work/jdupes" 2>/dev/null || true
  QORV_LOAD="$load0 before, $load after" python3 - "$t" "$root" "$work/times.json" "$work/ours.json" "$work/ours" "$work/jdupes" "$manifest" <<'PY' || status=1
import json, os, re, statistics, sys
name, root, times, ours_json, ours, jd, manifest = sys.argv[1:]
res = json.load(open(times))["results"]
stat = json.load(open(ours_json))
print(f"## {name} ({root})")
print(f"load (1 min) after the timed runs: {os.environ.get('QORV_LOAD', '?')}")
print("| tool | median s | min s | max s | mean CPU s (user+sys) |")
print("|---|---|---|---|---|")
med = {}
for r in res:
    med[r["command"]] = statistics.median(r["times"])
    cpu = r["user"] + r["system"]  # hyperfine keeps only their means
    print(f"| {r['command']} | {med[r['command']]:.3f} | {min(r['times']):.3f} | {max(r['times']):.3f} | {cpu:.3f} |")
peers = {k: v for k, v in med.items() if k != "qorv"}
fastest = min(peers, key=peers.get)
print(f"qorv / fastest peer timed ({fastest}): {med['qorv'] / peers[fastest]:.3f} (target <= 0.15)")
print("qorv run:", json.dumps(stat))
print(f"bytes_read {stat['bytes_read']} vs bound {stat['bound_bytes']}: "
      + ("equal" if stat['bytes_read'] == stat['bound_bytes'] else f"differs by {stat['bytes_read'] - stat['bound_bytes']}"))
if stat["search_wall"] > 0:
    print(f"search throughput B / search_wall: {stat['bound_bytes'] / stat['search_wall'] / 1e9:.2f} GB/s")
print(f"stages: scan {stat['scan_wall']:.3f} s, files {stat['file_wall']:.3f} s ({stat['file_cpu']:.2f} CPU s), "
      f"folders {stat['folder_wall']:.3f} s ({stat['folder_cpu']:.2f} CPU s), folder share "
      f"{stat['folder_share']:.3f} (target <= 0.25); folder extra peak {stat['folder_extra_per_node']:.1f} B/node, "
      f"search extra peak {stat['search_extra_per_node']:.1f} B/node over {stat['nodes']} nodes")

def inode_sets(groups):
    out = set()
    for g in groups:
        s = set()
        for p in g:
            try:
                st = os.lstat(p)
            except OSError:
                continue
            if st.st_size >= 4096:
                s.add((st.st_dev, st.st_ino))
        if len(s) >= 2:
            out.add(frozenset(s))
    return out

def nul_groups(path):
    data = open(path, "rb").read()
    groups, cur = [], []
    for part in data.split(b"\0"):
        if part:
            cur.append(part.lstrip(b"\n"))
        elif cur:
            groups.append(cur)
            cur = []
    if cur:
        groups.append(cur)
    return groups

mine = inode_sets(nul_groups(ours))
ok = True
def check(label, other):
    global ok
    missing, extra = other - mine, mine - other
    print(f"agreement with {label}: {len(mine)} ours, {len(other)} theirs, {len(missing)} missing, {len(extra)} extra")
    ok = ok and not missing and not extra
check("jdupes", inode_sets(nul_groups(jd)))
if manifest:
    m = json.load(open(manifest))
    # The manifest writes a backslash as two and a byte that is not UTF-8 as \xNN.
    unesc = lambda s: re.sub(rb"\\(\\|x[0-9a-f]{2})",
                             lambda x: b"\\" if x.group(1) == b"\\" else bytes([int(x.group(1)[1:], 16)]),
                             s.encode("utf-8"))
    groups = [[os.path.join(root.encode(), unesc(p)) for c in g["copies"] for p in c["paths"]]
              for g in m["duplicates"]["min_4096"]["root"]["groups"]]
    check("manifest", inode_sets(groups))
sys.exit(0 if ok else 1)
PY
  if [[ -n "$manifest" ]]; then python3 "$repo/bench/compare-folders.py" "$work/ours.json" "$manifest"; fi
done
exit $status
