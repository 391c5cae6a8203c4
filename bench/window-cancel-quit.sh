#!/usr/bin/env bash
# Times, in the real window under Xvfb, how soon a cancelled scan inside a huge folder is back on the
# start screen and how soon Ctrl+Q ends the process, from the moment the key is sent.
#
#   bench/window-cancel-quit.sh [--runs N] [--entries N] [--delay MS] [--keep] DIR
#
# DIR/huge/inside holds N empty files (default 1,000,000), made on the first run and deleted at the end
# unless --keep is given. Each run starts the program on DIR/huge, waits for its window and MS
# milliseconds more (default 400, so that the walk is inside the big folder), then sends the key: Tab,
# Tab and Space press "Cancel" (the scanning screen's focus chain is the settings button, then Cancel),
# or Ctrl+Q, through one xdotool process that reads its commands from a pipe. The start screen's time is the program's own QORV_PROFILE line "cancel: start screen drawn
# ... (at EPOCH)", the first frame swapped after the phase changed; the exit time is when the process
# has ended. CPU seconds (user+sys) and peak memory of each run come from /usr/bin/time. The program is
# taken from $QORV_BUILD (default build/ in the repository). Needs xvfb-run; xdotool is installed when missing.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
entries=1000000
delay_ms=400
keep=0
dir=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --entries) entries=$2; shift 2 ;;
    --delay) delay_ms=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) dir=$1; shift ;;
  esac
done
[[ -n "$dir" ]] || { echo "usage: $0 [--runs N] [--entries N] [--delay MS] [--keep] DIR" >&2; exit 2; }

# One X server for every run.
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x900x24" "$0" --runs "$runs" --entries "$entries" --delay "$delay_ms" \
    $([[ $keep == 1 ]] && echo --keep) "$dir"
fi

# shellcheck source=bench/common.sh
source "$repo/bench/common.sh"
bench_bootstrap xdotool
command -v /usr/bin/time >/dev/null || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 1; }
bin=${QORV_BUILD:-$repo/build}/gui/qorvane
[[ -x "$bin" ]] || { echo "no program at $bin; build it first" >&2; exit 1; }

huge=$dir/huge
if [[ ! -f "$huge/.complete-$entries" ]]; then
  echo "making $entries files in $huge/inside ..." >&2
  rm -rf "$huge"
  mkdir -p "$huge/inside"
  python3 - "$huge/inside" "$entries" <<'PY'
import os, sys
folder, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    os.close(os.open(os.path.join(folder, "f%07d" % i), os.O_CREAT | os.O_WRONLY, 0o644))
PY
  touch "$huge/.complete-$entries"
fi
cleanup() { [[ $keep == 1 ]] || rm -rf "$huge"; rm -rf "$work"; }
work=$(mktemp -d /tmp/qorv-window-bench-XXXXXX)
trap cleanup EXIT
# A fake home: no configuration or preferences of the user, English texts.
mkdir -p "$work/home"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export QORV_CONFIG= LANGUAGE=en QORV_PROFILE=1

now() { date +%s.%N; }
# One xdotool reading commands from a pipe: starting a process per key would add its own start-up
# (150-280 ms on a loaded machine) to every figure.
coproc XDO { exec xdotool - >/dev/null 2>&1; }
send_keys() { echo "key --clearmodifiers $*" >&"${XDO[1]}"; }
ms_between() { python3 -c "import sys; print('%.1f' % ((float(sys.argv[2]) - float(sys.argv[1])) * 1000))" "$1" "$2"; }

# Starts the program; sets $pid (of /usr/bin/time) and $win once the window is mapped.
launch() {
  local log=$1
  /usr/bin/time -f '%e %U %S %M' -o "$log.time" "$bin" "$huge" 2>"$log" &
  pid=$!
  win=
  for _ in $(seq 1 600); do
    win=$(xdotool search --onlyvisible --name '^Qorvane$' 2>/dev/null | head -1 || true)
    [[ -n "$win" ]] && break
    sleep 0.05
  done
  [[ -n "$win" ]] || { echo "no window" >&2; kill "$pid" 2>/dev/null || true; return 1; }
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  sleep "$(python3 -c "print($delay_ms / 1000)")"
}

cpu_of() { awk '{printf "%.2f", $2 + $3}' "$1.time"; }
rss_of() { awk '{printf "%.0f", $4 / 1024}' "$1.time"; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
cancel_ms=()
quit_ms=()
for i in $(seq 1 "$runs"); do
  log=$work/cancel-$i.log
  launch "$log"
  t0=$(now)
  send_keys Tab Tab space
  line=
  for _ in $(seq 1 400); do
    line=$(grep -m1 '^cancel: start screen drawn' "$log" || true)
    [[ -n "$line" ]] && break
    grep -q '^paint:' "$log" && break
    sleep 0.025
  done
  send_keys ctrl+q
  wait "$pid" || true
  if [[ -z "$line" ]]; then
    echo "cancel run $i: the scan ended before the cancel or no start screen came; use a shorter --delay" >&2
    continue
  fi
  at=$(sed -E 's/.*\(at ([0-9.]+)\).*/\1/' <<<"$line")
  inside=$(sed -E 's/.*drawn ([0-9.]+) ms.*/\1/' <<<"$line")
  ended=$(sed -E 's/.*scan ended after ([0-9.]+).*/\1/' <<<"$line")
  ms=$(ms_between "$t0" "$at")
  cancel_ms+=("$ms")
  echo "cancel run $i: key to start screen ${ms} ms (in the program: request to scan end ${ended} ms, to frame ${inside} ms), process CPU $(cpu_of "$log") s, peak $(rss_of "$log") MiB"
done
for i in $(seq 1 "$runs"); do
  log=$work/quit-$i.log
  launch "$log"
  t0=$(now)
  send_keys ctrl+q
  status=0
  wait "$pid" || status=$?
  t1=$(now)
  ms=$(ms_between "$t0" "$t1")
  quit_ms+=("$ms")
  echo "quit run $i: key to exit ${ms} ms, status $status, process CPU $(cpu_of "$log") s, peak $(rss_of "$log") MiB"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
summary() {
  python3 -c "import statistics, sys; v = sorted(map(float, sys.argv[2:])); print('%s: median %.1f ms, min %.1f, max %.1f over %d runs' % (sys.argv[1], statistics.median(v), v[0], v[-1], len(v)) if v else sys.argv[1] + ': no runs')" "$@"
}
summary "cancel to start screen" "${cancel_ms[@]}"
summary "Ctrl+Q to exit" "${quit_ms[@]}"
