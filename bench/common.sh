# Shared by the bench scripts; source it after setting $repo.

# The shared folder with make-tree.py: $QORV_SHARED, else ../shared beside the repository or beside
# the main checkout of a worktree.
find_shared() {
  if [[ -n "${QORV_SHARED:-}" ]]; then echo "$QORV_SHARED"; return; fi
  local common
  common=$(git -C "$repo" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  for cand in "$repo/../shared" "${common:+$common/../../shared}"; do
    [[ -n "$cand" && -f "$cand/bench/make-tree.py" ]] && { (cd "$cand" && pwd); return; }
  done
  echo "cannot find shared/bench/make-tree.py; set QORV_SHARED" >&2
  return 1
}

# The folder of a make-tree.py preset under $QORV_FIXTURES (default /tmp), built with its manifest when
# missing: prints its path.
preset_tree() {
  local preset=$1 target=${QORV_FIXTURES:-/tmp}/qorv-bench-$1 shared
  if [[ ! -d "$target" || ! -f "$target.manifest.json" ]]; then
    shared=$(find_shared) || return 1
    echo "building the $preset fixture in $target ..." >&2
    python3 "$shared/bench/make-tree.py" --preset "$preset" --force "$target" >&2
  fi
  echo "$target"
}

# The benchmarks' peers are Debian packages that builds and tests never need, so scripts/bootstrap leaves
# them out: each script names the commands it runs and the missing ones are installed here, each from the
# package of its name.
bench_bootstrap() {
  local missing=() tool sudo=
  for tool in "$@"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [[ ${#missing[@]} -gt 0 ]] || return 0
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  echo "bench: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # A fresh machine has no package lists yet: fetched only when the install cannot find the packages.
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
    { $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; }
}
