#!/usr/bin/env bash
# The scanner against the bare walker, quiet and beside busy processes, warm cache.
#
#   bench/scan-busy.sh [--runs N] [--load N] [TREE...]        (default: /usr medium)
#
# TREE is a preset of make-tree.py (small, medium, large), built once under $QORV_FIXTURES (default /tmp)
# as qorv-bench-PRESET, or an existing folder such as /usr. For each tree the scanner, the walker and the
# walker keeping a record of each entry (--record) take turns, N runs each (default 11) after one warm-up
# each: first on a quiet machine, then with LOAD processes (default 8) spinning beside them, which the
# script starts and stops itself. The walkers get as many threads as the scan reports. Prints the median
# wall time of the whole process, the ratios scan/bare (target <= 1.25) and scan/record, the median of the
# time each program measures itself from its start of the walk to its end (for the scanner, until the tree
# is built), the median processor seconds (user + sys) and context switches per run. The programs are
# taken from $QORV_BUILD (default build/ in the repository) and built there when missing.
# Wall times on a machine that something else keeps busy are noise: check the load printed first.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=11
load=8
trees=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) trees+=("$1"); shift ;;
  esac
done
[[ ${#trees[@]} -gt 0 ]] || trees=(/usr medium)

# shellcheck source=bench/common.sh
source "$repo/bench/common.sh"

build=${QORV_BUILD:-$repo/build}
if [[ ! -x "$build/bench/qorv-bench" || ! -x "$build/bench/qorv-bare-walk" ]]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_GUI=OFF -DQORV_BENCH=ON >/dev/null
  cmake --build "$build" --target qorv-bench qorv-bare-walk
fi
scan_bin=$build/bench/qorv-bench
bare_bin=$build/bench/qorv-bare-walk

work=$(mktemp -d)
burners=()
stop_load() {
  local pid
  for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${burners[@]}"; do wait "$pid" 2>/dev/null || true; done
  burners=()
}
trap 'stop_load; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
start_load() {
  local i
  for ((i = 0; i < load; i++)); do
    sh -c 'while :; do :; done' &
    burners+=("$!")
  done
  sleep 1  # let the scheduler spread them
}

# Alternates the commands (scan, bare, record), RUNS times each after one warm-up each; one JSON line
# per timed run.
alternate() {
  python3 - "$runs" "$@" <<'EOF'
import json, os, subprocess, sys, time
runs = int(sys.argv[1])
tools = list(zip(("scan", "bare", "record"), (a.split("\x1f") for a in sys.argv[2:])))
def once(cmd):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read()
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    if status != 0:
        sys.exit(f"failed ({status}): {' '.join(cmd)}")
    return {"wall": wall, "user": ru.ru_utime, "sys": ru.ru_stime, "vcsw": ru.ru_nvcsw, "ivcsw": ru.ru_nivcsw,
            "out": json.loads(out)}
for _, cmd in tools:
    once(cmd)
for _ in range(runs):
    for name, cmd in tools:
        print(json.dumps(dict(once(cmd), tool=name)), flush=True)
EOF
}

for tree in "${trees[@]}"; do
  case "$tree" in
    small|medium|large) target=$(preset_tree "$tree") ;;
    *) target=$(cd "$tree" && pwd) ;;
  esac
  threads=$("$scan_bin" scan "$target" | python3 -c 'import json, sys; print(json.load(sys.stdin)["threads"])')
  scan_cmd="$scan_bin"$'\x1f'scan$'\x1f'"$target"
  bare_cmd="$bare_bin"$'\x1f'-j$'\x1f'"$threads"$'\x1f'"$target"
  record_cmd="$bare_bin"$'\x1f'-j$'\x1f'"$threads"$'\x1f'--record$'\x1f'"$target"
  echo "quiet, load before $(basename "$target"): $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  alternate "$scan_cmd" "$bare_cmd" "$record_cmd" >"$work/quiet.jsonl"
  start_load
  echo "$load busy processes, load: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  alternate "$scan_cmd" "$bare_cmd" "$record_cmd" >"$work/busy.jsonl"
  stop_load

  python3 - "$target" "$threads" "$load" "$work" <<'EOF'
import json, statistics, sys
target, threads, load, work = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
med = statistics.median
print(f"\n{target}: {threads} threads each")
print(f"{'':<8}{'tool':<11}{'median s':>9}{'min s':>8}{'max s':>8}{'inner s':>8}{'CPU s':>8}{'user s':>8}"
      f"{'sys s':>8}{'vol csw':>9}{'invol csw':>10}")
ratios, inner_ratios, record_ratios = {}, {}, {}
for phase, label in (("quiet", "quiet"), ("busy", f"busy {load}")):
    rows = [json.loads(line) for line in open(f"{work}/{phase}.jsonl")]
    wall, inner = {}, {}
    for tool in ("scan", "bare", "record"):
        r = [x for x in rows if x["tool"] == tool]
        w = [x["wall"] for x in r]
        wall[tool] = med(w)
        inner[tool] = med(x["out"]["wall_seconds"] for x in r)
        print(f"{label:<8}{tool:<11}{med(w):>9.3f}{min(w):>8.3f}{max(w):>8.3f}{inner[tool]:>8.3f}"
              f"{med(x['user'] + x['sys'] for x in r):>8.2f}{med(x['user'] for x in r):>8.2f}"
              f"{med(x['sys'] for x in r):>8.2f}{med(x['vcsw'] for x in r):>9.0f}{med(x['ivcsw'] for x in r):>10.0f}")
    ratios[label] = wall["scan"] / wall["bare"]
    inner_ratios[label] = inner["scan"] / inner["bare"]
    record_ratios[label] = wall["scan"] / wall["record"]
print("scan/bare: " + ", ".join(f"{k} {v:.2f}" for k, v in ratios.items()) + " (target <= 1.25)")
print("inner scan/bare: " + ", ".join(f"{k} {v:.2f}" for k, v in inner_ratios.items()))
print("scan/record: " + ", ".join(f"{k} {v:.2f}" for k, v in record_ratios.items()))
EOF
done
