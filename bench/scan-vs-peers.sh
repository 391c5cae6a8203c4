#!/usr/bin/env bash
# Times the scanner against du, ncdu, gdu and the bare walker on one tree, warm cache, and checks totals.
#
#   bench/scan-vs-peers.sh [--runs N] [--keep] TREE...
#
# TREE is a preset of make-tree.py (small, medium, large), built once under $QORV_FIXTURES (default /tmp)
# as qorv-bench-PRESET with its manifest, or an existing folder such as /usr. Large fixtures are deleted
# afterwards unless --keep is given. make-tree.py is found in $QORV_SHARED/bench, else in ../shared/bench
# beside the repository (or beside the main checkout of a worktree). The scanner is taken from
# $QORV_BUILD (default build/ in the repository) and built there when missing.
# The scan's disk_bytes must equal `du -sx -B1` and, for fixtures, the manifest's allocated bytes;
# the script exits non-zero when they differ.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
keep=0
trees=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) trees+=("$1"); shift ;;
  esac
done
[[ ${#trees[@]} -gt 0 ]] || { echo "usage: $0 [--runs N] [--keep] small|medium|large|PATH..." >&2; exit 2; }

# shellcheck source=bench/common.sh
source "$repo/bench/common.sh"

build=${QORV_BUILD:-$repo/build}
if [[ ! -x "$build/bench/qorv-bench" || ! -x "$build/bench/qorv-bare-walk" ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_GUI=OFF -DQORV_BENCH=ON >/dev/null
  cmake --build "$build" --target qorv-bench qorv-bare-walk
fi
scan_bin=$build/bench/qorv-bench
bare_bin=$build/bench/qorv-bare-walk
bench_bootstrap hyperfine ncdu gdu
for tool in hyperfine du ncdu gdu python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Peak resident set of one run of a command, in bytes. GNU time forks from a small process; a Python
# parent would lend the child its own pages until exec and inflate small figures.
peak_rss() {
  if /usr/bin/time -f %M true >/dev/null 2>&1; then
    /usr/bin/time -f %M -o "$work/rss.out" "$@" >/dev/null 2>&1 || true
    echo $(( $(tail -1 "$work/rss.out") * 1024 ))
  else
    python3 - "$@" <<'EOF'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)
EOF
  fi
}

status=0
for tree in "${trees[@]}"; do
  manifest=""
  cleanup=0
  case "$tree" in
    small|medium|large)
      target=$(preset_tree "$tree")
      manifest=$target.manifest.json
      [[ $tree == large && $keep == 0 ]] && cleanup=1
      ;;
    *) target=$(cd "$tree" && pwd) ;;
  esac

  echo "load before $(basename "$target"): $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  "$scan_bin" scan "$target" >"$work/scan.json"
  du_bytes=$(du -sx -B1 "$target" | cut -f1)
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/times.json" \
    -n qorv-bench "$scan_bin scan $target" \
    -n bare-walk "$bare_bin -j 8 $target" \
    -n "du -sx" "du -sx -B1 $target" \
    -n "ncdu -0 -x" "ncdu -0 -x -o /dev/null $target" \
    -n "gdu -n -p -x" "gdu -n -p -x $target" >&2
  for tool in scan bare du ncdu gdu; do
    case $tool in
      scan) cmd=("$scan_bin" scan "$target") ;;
      bare) cmd=("$bare_bin" -j 8 "$target") ;;
      du) cmd=(du -sx -B1 "$target") ;;
      ncdu) cmd=(ncdu -0 -x -o /dev/null "$target") ;;
      gdu) cmd=(gdu -n -p -x "$target") ;;
    esac
    peak_rss "${cmd[@]}" >"$work/rss.$tool"
  done

  python3 - "$target" "$work" "$du_bytes" "$manifest" <<'EOF' || status=1
import json, sys
target, work, du_bytes, manifest = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
scan = json.load(open(f"{work}/scan.json"))
results = json.load(open(f"{work}/times.json"))["results"]
times = {r["command"]: r["median"] for r in results}
cpu = {r["command"]: r["user"] + r["system"] for r in results}  # mean processor seconds: the machine may be shared
rss = {k: int(open(f"{work}/rss.{k}").read()) for k in ("scan", "bare", "du", "ncdu", "gdu")}
rows = [("qorv-bench", "scan"), ("bare-walk", "bare"), ("du -sx", "du"), ("ncdu -0 -x", "ncdu"), ("gdu -n -p -x", "gdu")]
n = scan["entries"]
print(f"\n{target}: {n} entries, {scan['errors']} errors, {scan['threads']} threads")
print(f"{'tool':<14}{'median s':>10}{'CPU s':>8}{'entries/s':>13}{'peak RSS MiB':>14}{'B/entry':>9}{'time/scan':>11}")
for name, key in rows:
    t = times[name]
    print(f"{name:<14}{t:>10.3f}{cpu[name]:>8.2f}{n / t / 1e6:>12.2f}M{rss[key] / 2**20:>14.1f}{rss[key] / n:>9.1f}"
          f"{t / times['qorv-bench']:>11.2f}")
ok = scan["disk_bytes"] == du_bytes
line = f"totals: scan disk_bytes {scan['disk_bytes']}, du -sx -B1 {du_bytes}"
if manifest:
    expected = json.load(open(manifest))["views"]["root"]["allocated_bytes"]
    ok = ok and scan["disk_bytes"] == expected
    line += f", manifest {expected}"
print(line + ("  (equal)" if ok else "  MISMATCH"))
q = times["qorv-bench"]
print(f"targets: scan/gdu {q / times['gdu -n -p -x']:.2f} (<= 0.50), scan/du {q / times['du -sx']:.2f} (<= 0.15), "
      f"scan/bare {q / times['bare-walk']:.2f} (<= 1.25), peak RSS {rss['scan'] / n:.0f} B/entry (<= 100; "
      f"scan's own figure {scan['peak_rss_bytes'] / n:.0f})")
sys.exit(0 if ok else 1)
EOF
  if [[ $cleanup == 1 ]]; then
    python3 - "$target" <<'EOF'
import os, stat, sys
def rm(path):
    # Fixture folders may be mode 000 and deeper than PATH_MAX: go by descriptors.
    def walk(dfd):
        for e in list(os.scandir(dfd)):
            if e.is_dir(follow_symlinks=False):
                os.chmod(e.name, 0o755, dir_fd=dfd)
                fd = os.open(e.name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=dfd)
                try:
                    walk(fd)
                finally:
                    os.close(fd)
                os.rmdir(e.name, dir_fd=dfd)
            else:
                os.unlink(e.name, dir_fd=dfd)
    os.chmod(path, 0o755)
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        walk(fd)
    finally:
        os.close(fd)
    os.rmdir(path)
rm(sys.argv[1])
os.unlink(sys.argv[1] + ".manifest.json")
EOF
  fi
done
exit $status
