#!/bin/sh
# What a trash-emptying run cut off by kill -9 leaves, and what the next run makes of it. Inside a private
# mount namespace with a tmpfs on /tmp, as nobody, over a fake home whose trash holds ENTRIES folders with
# their records. Prints one line after the kill and one after the next run: entries under private names,
# entries under their own names, records without their file, files without their record.
# usage (as root): [CUT_AT=aside|removing] bench/sysclean-cut-off.sh BUILD_DIR [ENTRIES] [FILES_PER_ENTRY]
set -eu
build=$(realpath "${1:?build dir}")
export CUT_AT="${CUT_AT:-aside}"
exec unshare -m sh -s "$build" "${2:-3000}" "${3:-20}" <<'SH'
set -eu
build=$1 n=$2 per=$3
mount --make-rprivate /
mount -t tmpfs tmpfs /tmp
w=/tmp/cut
files=$w/home/.local/share/Trash/files info=$w/home/.local/share/Trash/info
mkdir -p "$files" "$info" "$w/tmp"
python3 - "$files" "$info" "$n" "$per" <<'PY'
import os, sys
files, info, n, per = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
for i in range(n):
    d = os.path.join(files, "entry-%05d" % i)
    os.mkdir(d)
    for j in range(per):
        with open(os.path.join(d, "f%d" % j), "wb") as f:
            f.write(b"x" * 4096)
    with open(os.path.join(info, "entry-%05d.trashinfo" % i), "w") as f:
        f.write("[Trash Info]\nPath=/home/u/entry-%05d\nDeletionDate=2020-01-01T00:00:00\n" % i)
PY
chown -R nobody:nogroup "$w"
count() {
    aside=$(ls -A "$files" | grep -c '^\.qorv-aside-' || true)
    own=$(ls -A "$files" | grep -vc '^\.qorv-aside-' || true)
    orphan_records=0
    for r in "$info"/*.trashinfo; do
        [ -e "$r" ] || continue
        b=$(basename "$r" .trashinfo)
        [ -e "$files/$b" ] || orphan_records=$((orphan_records + 1))
    done
    unrecorded=0
    for f in "$files"/* "$files"/.[!.]*; do
        [ -e "$f" ] || continue
        [ -e "$info/$(basename "$f").trashinfo" ] || unrecorded=$((unrecorded + 1))
    done
    echo "$1: private_names=$aside own_names=$own records_without_file=$orphan_records files_without_record=$unrecorded"
}
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
bench=${QORV_BENCH:-$build/bench/qorv-bench}
# Started directly, not through the function, so that $! is the run itself.
setpriv --reuid=nobody --regid=nogroup --clear-groups "$bench" sysclean "$w/home" "$w/tmp" --clean --trash \
    >"$w/first.json" 2>"$w/first.err" &
pid=$!
# Killed once the run has set entries aside (CUT_AT=aside, the default) or removed a few hundred (CUT_AT=removing).
i=0
cut_now() {
    if [ "${CUT_AT:-aside}" = removing ]; then
        [ "$(ls -A "$files" | wc -l)" -le $((n - 300)) ]
    else
        [ "$(ls -A "$files" | grep -c '^\.qorv-aside-' || true)" -ge 100 ]
    fi
}
while ! cut_now && [ $i -lt 4000 ]; do
    i=$((i + 1))
    sleep 0.002
done
kill -9 $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
count "after kill -9"
as_nobody "$bench" sysclean "$w/home" "$w/tmp" --clean --trash >"$w/next.json" 2>"$w/next.err" || true
sed 's/^/next run stderr: /' "$w/next.err"
echo "next run: $(cat "$w/next.json")"
count "after the next run"
SH
