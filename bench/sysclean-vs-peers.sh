#!/bin/sh
# System cleaner against the plain tools on a synthetic home: measuring against `du -s` over the same
# folders, cleaning against `rm -rf` of a copy of what the run removes. Warm caches; prints one line each.
# usage: bench/sysclean-vs-peers.sh BUILD_DIR [WORK_DIR]
set -eu
build=${1:?build dir}
work=${2:-/work/tmp-bench/clean-sys/sysclean}
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work"
# Root's own temporary files never count: run as root, the fake home belongs to nobody.
python3 "$here/make-syshome.py" "$work/a" --uid 65534
cp -a "$work/a" "$work/b"
home="$work/a/home"
set -- "$home/.cache" "$work/a/tmp" "$home/.local/share/Trash/files" "$home/Downloads"
du -s "$@" >/dev/null
t0=$(date +%s.%N); /usr/bin/time -f '%U %S' -o "$work/du.cpu" du -s "$@" >/dev/null; t1=$(date +%s.%N)
du_wall=$(echo "$t1 - $t0" | bc)
# The fixture's temporary entries arrived just now: measure two days on, when they are old.
measure=$("$build/bench/qorv-bench" sysclean "$home" "$work/a/tmp" --later 2)
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "measure: $measure du_s_wall: $du_wall du_s_cpu(user sys): $(cat "$work/du.cpu")"
du -s "$work/b" >/dev/null
t0=$(date +%s.%N); /usr/bin/time -f '%U %S' -o "$work/rm.cpu" rm -rf "$work/b/home/.cache"/* "$work/b/tmp"/*; t1=$(date +%s.%N)
rm_wall=$(echo "$t1 - $t0" | bc)
clean=$("$build/bench/qorv-bench" sysclean "$home" "$work/a/tmp" --clean --later 2)
echo "clean: $clean rm_rf_wall: $rm_wall rm_rf_cpu(user sys): $(cat "$work/rm.cpu")"
python3 - "$measure" "$du_wall" "$clean" "$rm_wall" <<'PY'
import json, sys
m, du, c, rm = json.loads(sys.argv[1]), float(sys.argv[2]), json.loads(sys.argv[3]), float(sys.argv[4])
print("measure/du = %.2f  clean/rm = %.2f" % (m["measure_wall"] / du, c["clean_wall"] / rm))
PY
rm -rf "$work"
