#!/usr/bin/env bash
# Times the window's start-up under Xvfb, on both scene graphs and against other programs given on the
# command line, interleaved round by round, each run in a fresh home.
#
#   bench/window-startup.sh [--runs N] [--peer 'NAME=COMMAND'] ... [--no-empty] [FOLDER ...]
#
# For each round, each FOLDER (and first the bare window without a folder, unless --no-empty) and each
# target in turn: "gl" and "software" (the program with QORV_RENDERER=gl or software), then every peer.
# COMMAND is run by the shell with {} replaced by the folder (and dropped for the bare window).
# Measured per run:
# - first frame: launch to the program's own QORV_PROFILE line "start: first frame ... (at EPOCH)"; for a
#   peer, launch to its first visible window;
# - chart: launch to the program's first "paint:" line; for a peer, to the moment its processor time stops
#   growing for IDLE_MS (default 500) after its window showed (that idle time is not counted);
# - peak memory and processor time (user+sys) up to there, from /usr/bin/time (the run is then ended);
# - shared objects mapped at the first frame (the program only).
# The program is taken from $QORV_BUILD (default build/ in the repository). Needs xvfb-run, /usr/bin/time;
# xdotool is installed when missing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
empty=1
idle_ms=${IDLE_MS:-500}
peers=()
folders=()
args=("$@")
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --peer) peers+=("$2"); shift 2 ;;
    --no-empty) empty=0; shift ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) folders+=("$(cd "$1" && pwd)"); shift ;;
  esac
done

# One X server for every run.
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x900x24 -noreset" "$0" "${args[@]}"
fi

# shellcheck source=bench/common.sh
source "$repo/bench/common.sh"
bench_bootstrap xdotool
command -v /usr/bin/time >/dev/null || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 1; }
bin=${QORV_BUILD:-$repo/build}/gui/qorvane
[[ -x "$bin" ]] || { echo "no program at $bin; build it first" >&2; exit 1; }

work=$(mktemp -d /tmp/qorv-startup-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
unset QT_QUICK_BACKEND QMLSCENE_DEVICE QSG_RHI_BACKEND QT_QPA_PLATFORM QORV_RENDERER QORV_CONFIG

now() { date +%s.%N; }
ms_between() { python3 -c "import sys; print('%.0f' % ((float(sys.argv[2]) - float(sys.argv[1])) * 1000))" "$1" "$2"; }
# Processor ticks of a process, its threads included.
ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo -1; }
shared_objects() { awk '$6 ~ /\.so/ {print $6}' "/proc/$1/maps" 2>/dev/null | sort -u | wc -l; }
# The measured process: the child of /usr/bin/time, or of the shell running a peer's command.
leaf_of() {
  local p=$1 c
  for _ in $(seq 1 200); do
    c=$(pgrep -P "$p" | head -1 || true)
    if [[ -n "$c" ]]; then p=$c; else [[ $p != "$1" ]] && break; sleep 0.01; fi
  done
  echo "$p"
}

# One run: target, folder ("" for none). Prints "first_ms chart_ms peak_mib cpu_s objects" ("-" unknown).
run_one() {
  local target=$1 folder=$2 log=$work/run.log home
  home=$(mktemp -d "$work/home-XXXXXX")
  local -a cmd
  if [[ $target == gl || $target == software ]]; then
    cmd=(env QORV_RENDERER="$target" QORV_PROFILE=1 "$bin")
    [[ -n "$folder" ]] && cmd+=("$folder")
  else
    local line=${target#*=}
    if [[ -n "$folder" ]]; then line=${line//\{\}/$(printf '%q' "$folder")}; else line=${line//\{\}/}; fi
    cmd=(sh -c "exec $line")
  fi
  local t0 pid app first=- chart=- objects=- at
  t0=$(now)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    LANGUAGE=en /usr/bin/time -f '%U %S %M' -o "$log.time" "${cmd[@]}" >/dev/null 2>"$log" &
  pid=$!
  app=$(leaf_of "$pid")
  local deadline=$((SECONDS + 120)) last=-1 still=0 t_idle=
  while ((SECONDS < deadline)) && kill -0 "$pid" 2>/dev/null; do
    if [[ $target == gl || $target == software ]]; then
      if [[ $first == - ]] && at=$(grep -m1 -oP '^start: first frame.*\(at \K[0-9.]+' "$log"); then
        first=$(ms_between "$t0" "$at")
        objects=$(shared_objects "$app")
        [[ -z "$folder" ]] && break
      fi
      # A quick scan's chart is the first frame itself, whose line follows the paint line.
      if [[ -n "$folder" && $chart == - ]] && grep -q '^paint:' "$log"; then chart=$(ms_between "$t0" "$(now)"); fi
      [[ $chart != - && $first != - ]] && break
    else
      if [[ $first == - ]] && xdotool search --onlyvisible --pid "$app" >/dev/null 2>&1; then
        first=$(ms_between "$t0" "$(now)")
        [[ -z "$folder" ]] && break
      fi
      if [[ $first != - ]]; then
        local t
        t=$(ticks_of "$app")
        if [[ $t == "$last" ]]; then
          still=$((still + 10))
          ((still >= idle_ms)) && { chart=$(ms_between "$t0" "$t_idle"); break; }
        else
          last=$t still=0 t_idle=$(now)
        fi
      fi
    fi
    sleep 0.01
  done
  kill -TERM "$app" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v f="$first" -v c="$chart" -v o="$objects" '{printf "%s %s %.0f %.2f %s\n", f, c, $(NF) / 1024, $(NF-2) + $(NF-1), o}' \
    <(grep -E '^[0-9.]+ [0-9.]+ [0-9]+$' "$log.time")
  rm -rf "$home"
}

targets=(gl software "${peers[@]}")
places=()
[[ $empty == 1 ]] && places+=("")
places+=("${folders[@]}")
results=$work/results
: >"$results"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$runs"); do
  for place in "${places[@]}"; do
    for target in "${targets[@]}"; do
      r=$(run_one "$target" "$place")
      name=${target%%=*}
      echo "round $round, ${place:-no folder}, $name: first frame / chart ms, peak MiB, CPU s, objects: $r"
      printf '%s\t%s\t%s\n' "${place:-no folder}" "$name" "$r" >>"$results"
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    place, name, values = line.rstrip("\n").split("\t")
    rows.setdefault((place, name), []).append(values.split())
def med(vals, i, fmt):
    v = [float(x[i]) for x in vals if len(x) > i and x[i] != "-"]
    return fmt % statistics.median(v) if v else "-"
print("%-40s %-10s %12s %12s %9s %7s %8s %5s" % ("folder", "target", "first ms", "chart ms", "peak MiB", "CPU s", "objects", "runs"))
for (place, name), vals in rows.items():
    print("%-40s %-10s %12s %12s %9s %7s %8s %5d" % (place[-40:], name, med(vals, 0, "%.0f"), med(vals, 1, "%.0f"),
          med(vals, 2, "%.0f"), med(vals, 3, "%.2f"), med(vals, 4, "%.0f"), len(vals)))
PY
