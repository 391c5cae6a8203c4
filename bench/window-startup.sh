#!/usr/bin/env bash
# Times the window's start-up under Xvfb, on both scene graphs and against other programs given on the
# command line, interleaved round by round, each run in a fresh home.
#
#   bench/window-startup.sh [--runs N] [--peer 'NAME=COMMAND'] ... [--no-empty] [--renderers LIST]
#                           [--engine] [--zoom PAIRS] [--before BUILD] [--preset NAME] ... [FOLDER ...]
#
# For each round, each FOLDER (and first the bare window without a folder, unless --no-empty) and each
# target in turn: "gl" and "software" (the program with QORV_RENDERER=gl or software; --renderers picks,
# e.g. "software"), then every peer. COMMAND is run by the shell with {} replaced by the folder (and
# dropped for the bare window). --preset NAME adds the make-tree.py tree of that preset as a FOLDER
# (built under $QORV_FIXTURES when missing, see bench/common.sh); "large2" is two copies of "large" in one
# folder.
# Measured per run:
# - first frame: launch to the program's own QORV_PROFILE line "start: first frame ... (at EPOCH)"; for a
#   peer, launch to its first visible window;
# - chart: launch to the program's first "paint:" line; for a peer, to the moment its processor time stops
#   growing for IDLE_MS (default 500) after its window showed (that idle time is not counted);
# - peak memory and processor time (user+sys) up to there, from /usr/bin/time (the run is then ended);
# - shared objects mapped at the first frame (the program only).
# With --engine, each round also runs "qorv-bench scan FOLDER" (target "engine": its own wall time as the
# chart column), and the table gives each target's chart time over the engine's median. With --zoom, each
# round also runs bench_zoom_window on the folder: PAIRS clicks in and out near the root, each timed to the
# next frame, in the Structure and File type colourings, and the "scanned in" the status line shows
# (against the engine's scan when --engine is given). --before BUILD runs the same targets from a second
# build as well, named "NAME@before", interleaved with the first.
# The programs are taken from $QORV_BUILD (default build/ in the repository). Temporary files go under
# $TMPDIR (default /tmp). Needs xvfb-run, /usr/bin/time; xdotool is installed when missing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
empty=1
idle_ms=${IDLE_MS:-500}
renderers=gl,software
engine=0
zoom=0
before=
peers=()
folders=()
presets=()
args=("$@")
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --peer) peers+=("$2"); shift 2 ;;
    --no-empty) empty=0; shift ;;
    --renderers) renderers=$2; shift 2 ;;
    --engine) engine=1; shift ;;
    --zoom) zoom=$2; shift 2 ;;
    --before) before=$(cd "$2" && pwd); shift 2 ;;
    --preset) presets+=("$2"); shift 2 ;;
    -h|--help) sed -n '2,32p' "$0"; exit 0 ;;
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
build=$(cd "${QORV_BUILD:-$repo/build}" && pwd)
builds=("$build")
[[ -n "$before" ]] && builds+=("$before")
for b in "${builds[@]}"; do
  [[ -x "$b/gui/qorvane" ]] || { echo "no program at $b/gui/qorvane; build it first" >&2; exit 1; }
  [[ $zoom == 0 || -x "$b/bench/bench_zoom_window" ]] || { echo "no $b/bench/bench_zoom_window; build it" >&2; exit 1; }
done
[[ $engine == 0 || -x "$build/bench/qorv-bench" ]] || { echo "no $build/bench/qorv-bench; build it" >&2; exit 1; }
# The build a target's name ends in ("@before"), else the first.
build_of() { [[ $1 == *@before ]] && echo "$before" || echo "$build"; }

for p in "${presets[@]}"; do
  case "$p" in
    large2)
      # Two copies of the large tree side by side: make-tree.py gives the same tree each time.
      two=${QORV_FIXTURES:-/tmp}/qorv-bench-large2
      for half in a b; do
        [[ -f "$two/$half.manifest.json" ]] && continue
        echo "building the large fixture in $two/$half ..." >&2
        python3 "$(find_shared)/bench/make-tree.py" --preset large --force "$two/$half" >&2
      done
      folders+=("$two") ;;
    *) folders+=("$(preset_tree "$p")") ;;
  esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qorv-startup-bench-XXXXXX")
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
  local target=$1 folder=$2 log=$work/run.log home renderer=${1%@before}
  home=$(mktemp -d "$work/home-XXXXXX")
  local -a cmd
  if [[ $renderer == gl || $renderer == software ]]; then
    cmd=(env QORV_RENDERER="$renderer" QORV_PROFILE=1 "$(build_of "$target")/gui/qorvane")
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
    if [[ $renderer == gl || $renderer == software ]]; then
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

# The engine alone on the same tree: its own wall time as the chart column. Prints a run_one line.
run_engine() {
  local out
  out=$("$build/bench/qorv-bench" scan "$1")
  python3 -c 'import json, sys; j = json.loads(sys.argv[1]); print("- %.0f %.0f - -" % (j["wall_seconds"] * 1000, j["peak_rss_bytes"] / 2**20))' "$out"
}

# The zoom benchmark's lines, each as "LABEL<TAB>VALUE" (wall milliseconds, or seconds for "scanned in").
run_zoom() {
  local home
  home=$(mktemp -d "$work/home-XXXXXX")
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    LANGUAGE=en QORV_RENDERER=$3 "$(build_of "$1")/bench/bench_zoom_window" "$2" "$zoom" 2>/dev/null |
    awk '/^scanned in / {print "scanned in\t" $3; next} /^zoom / {v = $(NF-1); NF -= 2; print $0 "\t" v}'
  rm -rf "$home"
}

targets=()
IFS=, read -ra wanted <<<"$renderers"
for r in "${wanted[@]}"; do
  targets+=("$r")
  [[ -n "$before" ]] && targets+=("$r@before")
done
targets+=("${peers[@]}")
places=()
[[ $empty == 1 ]] && places+=("")
places+=("${folders[@]}")
results=$work/results
zooms=$work/zooms
: >"$results"
: >"$zooms"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq 1 "$runs"); do
  for place in "${places[@]}"; do
    if [[ $engine == 1 && -n "$place" ]]; then
      r=$(run_engine "$place")
      echo "round $round, $place, engine: scan ms, peak MiB: $r"
      printf '%s\t%s\t%s\n' "$place" engine "$r" >>"$results"
    fi
    for target in "${targets[@]}"; do
      r=$(run_one "$target" "$place")
      name=${target%%=*}
      echo "round $round, ${place:-no folder}, $name: first frame / chart ms, peak MiB, CPU s, objects: $r"
      printf '%s\t%s\t%s\n' "${place:-no folder}" "$name" "$r" >>"$results"
    done
    if [[ $zoom != 0 && -n "$place" ]]; then
      for target in "${targets[@]}"; do
        renderer=${target%@before}
        [[ $renderer == gl || $renderer == software ]] || continue
        while IFS=$'\t' read -r label value; do
          echo "round $round, $place, $target: $label $value"
          printf '%s\t%s\t%s\t%s\n' "$place" "$target" "$label" "$value" >>"$zooms"
        done < <(run_zoom "$target" "$place" "$renderer")
      done
    fi
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$results" "$zooms" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    place, name, values = line.rstrip("\n").split("\t")
    rows.setdefault((place, name), []).append(values.split())
def values(vals, i):
    return [float(x[i]) for x in vals if len(x) > i and x[i] != "-"]
def med(vals, i, fmt):
    v = values(vals, i)
    return fmt % statistics.median(v) if v else "-"
engine = {place: statistics.median(values(vals, 1)) for (place, name), vals in rows.items()
          if name == "engine" and values(vals, 1)}
print("%-40s %-18s %12s %12s %9s %7s %8s %5s %9s" % ("folder", "target", "first ms", "chart ms", "peak MiB", "CPU s",
                                                    "objects", "runs", "/ engine"))
for (place, name), vals in rows.items():
    ratio = "-"
    if name != "engine" and place in engine and values(vals, 1):
        ratio = "%.2f" % (statistics.median(values(vals, 1)) / engine[place])
    cpu = "-" if name == "engine" else med(vals, 3, "%.2f")
    peak = med(vals, 2, "%.0f")
    print("%-40s %-18s %12s %12s %9s %7s %8s %5d %9s" % (place[-40:], name, med(vals, 0, "%.0f"), med(vals, 1, "%.0f"),
          peak, cpu, med(vals, 4, "%.0f"), len(vals), ratio))
zooms = {}
for line in open(sys.argv[2]):
    place, target, label, value = line.rstrip("\n").split("\t")
    zooms.setdefault((place, target), {}).setdefault(label, []).append(float(value))
if zooms:
    print()
    print("%-40s %-18s %-20s %9s %9s %9s %5s" % ("folder", "target", "measure", "median", "min", "max", "n"))
    for (place, target), labels in zooms.items():
        for label, v in labels.items():
            unit = 1000 if label == "scanned in" else 1
            print("%-40s %-18s %-20s %9.1f %9.1f %9.1f %5d" % (place[-40:], target, label + (" ms" if unit == 1 else " (ms)"),
                  statistics.median(v) * unit, min(v) * unit, max(v) * unit, len(v)))
        if "scanned in" in labels and place in engine:
            print("%-40s %-18s %-20s %9.1f" % (place[-40:], target, "engine scan ms", engine[place]))
PY
